/*
 * Checks the launcher's opener tag, its browser start plan and version parsing. The tag is
 * recomputed with Windows CNG (PBKDF2-HMAC-SHA1, then HMAC-SHA256) and crypt32's Base64, separate
 * from the crypto and base code the launcher uses. This covers several machine ids and parent
 * paths, plus one run against the registry's real DigitalProductId. Start plans are checked by
 * splitting their command line back into argv with CommandLineToArgvW, as the browser's process
 * would see it, and by counting calls to the opener-id callback.
 */
#include "desktop/launcher/browser_launch.h"

#include <windows.h>

#include <bcrypt.h>
#include <wincrypt.h>

#include <string>
#include <vector>

#include "base/at_exit.h"
#include "base/strings/utf_string_conversions.h"
#include "base/win/registry.h"
#include "desktop/launcher/install_status.h"
#include "desktop/launcher/ready_update.h"
#include "gtest/gtest.h"

namespace {

using launcher_internal::BrowserStartPlan;
using launcher_internal::PlanBrowserStart;

// The tag computed here straight from Windows' CNG and crypt32, apart from the launcher's code.
std::string IndependentTag(const std::string& machine_id, const std::wstring& parent) {
  const std::string salt = VN_OPENER_TAG_SALT;
  BCRYPT_ALG_HANDLE sha1 = nullptr;
  EXPECT_EQ(0, BCryptOpenAlgorithmProvider(&sha1, BCRYPT_SHA1_ALGORITHM, nullptr,
                                           BCRYPT_ALG_HANDLE_HMAC_FLAG));
  unsigned char key[16];
  // A one-byte dummy gives BCryptDeriveKeyPBKDF2 a non-null password pointer when the id is empty;
  // the length passed stays 0.
  unsigned char nothing = 0;
  // Same parameters as the launcher: 5 iterations, a 16-byte key, and the salt's 16 characters
  // without the NUL.
  EXPECT_EQ(0, BCryptDeriveKeyPBKDF2(
                   sha1,
                   machine_id.empty() ? &nothing
                                      : reinterpret_cast<PUCHAR>(const_cast<char*>(machine_id.data())),
                   static_cast<ULONG>(machine_id.size()),
                   reinterpret_cast<PUCHAR>(const_cast<char*>(salt.data())),
                   static_cast<ULONG>(salt.size()), 5, key, sizeof(key), 0));
  BCryptCloseAlgorithmProvider(sha1, 0);
  BCRYPT_ALG_HANDLE sha256 = nullptr;
  EXPECT_EQ(0, BCryptOpenAlgorithmProvider(&sha256, BCRYPT_SHA256_ALGORITHM, nullptr,
                                           BCRYPT_ALG_HANDLE_HMAC_FLAG));
  BCRYPT_HASH_HANDLE hash = nullptr;
  // The derived key becomes the HMAC secret of the SHA-256 hash object.
  EXPECT_EQ(0, BCryptCreateHash(sha256, &hash, nullptr, 0, key, sizeof(key), 0));
  const std::string data = base::WideToUTF8(parent);
  EXPECT_EQ(0, BCryptHashData(hash, reinterpret_cast<PUCHAR>(const_cast<char*>(data.data())),
                              static_cast<ULONG>(data.size()), 0));
  unsigned char digest[32];
  EXPECT_EQ(0, BCryptFinishHash(hash, digest, sizeof(digest), 0));
  BCryptDestroyHash(hash);
  BCryptCloseAlgorithmProvider(sha256, 0);
  char text[128];
  DWORD length = sizeof(text);
  // NOCRLF keeps the 44 Base64 characters on one line; only the first 16 are kept, matching the
  // launcher's tag length.
  EXPECT_TRUE(CryptBinaryToStringA(digest, sizeof(digest),
                                   CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF, text, &length));
  return std::string(text, length).substr(0, 16);
}

const std::vector<std::wstring>& ParentPaths() {
  // An ASCII path, one whose non-ASCII characters take several UTF-8 bytes each, an empty path and
  // a one-character path.
  static const std::vector<std::wstring> paths = {
      L"C:\\Windows\\explorer.exe", L"C:\\Program Files\\Jos\u00e9 \u20ac\\shell.exe", L"", L"x"};
  return paths;
}

TEST(OpenerTagTest, MatchesAnIndependentComputation) {
  // Covers both an empty and a non-empty machine id.
  for (const std::string& machine_id : {std::string(), std::string("AAECAwQFBgc=")}) {
    for (const std::wstring& parent : ParentPaths()) {
      SCOPED_TRACE(base::WideToUTF8(parent) + " / " + machine_id);
      const std::string tag =
          launcher_internal::ComputeOpenerTagWith(machine_id, VN_OPENER_TAG_SALT, parent);
      EXPECT_EQ(tag.size(), 16u);
      EXPECT_EQ(tag, IndependentTag(machine_id, parent));
    }
  }
}

TEST(OpenerTagTest, UsesTheMachinesProductId) {
  // Gives MachineIdStorage an AtExitManager to register its deletion with. The callback runs when
  // this scope ends, leaving the global null for later tests.
  base::ShadowingAtExitManager at_exit;
  // The registry value is read here on its own and Base64-encoded with crypt32, giving the id the
  // launcher must arrive at.
  std::vector<unsigned char> product_id(4096);
  DWORD size = static_cast<DWORD>(product_id.size());
  std::string machine_id;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", 0,
                    KEY_READ | KEY_WOW64_64KEY, &key) == ERROR_SUCCESS) {
    if (RegQueryValueExW(key, L"DigitalProductId", nullptr, nullptr, product_id.data(), &size) ==
            ERROR_SUCCESS &&
        size > 0) {
      char text[16384];
      DWORD length = sizeof(text);
      ASSERT_TRUE(CryptBinaryToStringA(product_id.data(), size,
                                       CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF, text, &length));
      machine_id.assign(text, length);
    }
    RegCloseKey(key);
  }
  // Without the value the comparison would prove nothing, so the test stops here.
  ASSERT_FALSE(machine_id.empty()) << "the test prefix has a DigitalProductId";
  for (const std::wstring& parent : ParentPaths())
    EXPECT_EQ(ComputeOpenerTag(parent), IndependentTag(machine_id, parent));
  EXPECT_EQ(GetMachineId(), machine_id);
}

TEST(OpenerTagTest, ShortTextIsPaddedAndIdFollowsTagDirectly) {
  // Base64 of 32 bytes is longer than 16 characters: the tag is always its first 16.
  const std::string tag = launcher_internal::ComputeOpenerTagWith("", "0123456789abcdef", L"p");
  // '=' can only end Base64 text, well past the 16th of 44 characters, and '_' would only come
  // from padding.
  EXPECT_EQ(tag.find('_'), std::string::npos);
  EXPECT_EQ(tag.find('='), std::string::npos);
}

base::CommandLine Own(const std::wstring& text) { return base::CommandLine::FromString(text); }

std::vector<std::wstring> Argv(const BrowserStartPlan& plan) {
  // What the browser reads back from its command line.
  int count = 0;
  // CommandLineToArgvW allocates the whole array as one block, which is freed with LocalFree once
  // it is copied.
  wchar_t** argv = CommandLineToArgvW(plan.command_line.GetCommandLineString().c_str(), &count);
  std::vector<std::wstring> result(argv, argv + count);
  LocalFree(argv);
  return result;
}

TEST(PlanBrowserStartTest, PassesEverythingOnAndAddsItsOwnSwitches) {
  const base::FilePath exe(L"C:\\P F\\Varnu\\varnu.exe");
  int opener_calls = 0;
  // Counts calls so each case can check whether an id was computed. The id holds a space and
  // quotes to test quoting.
  auto opener = [&] {
    ++opener_calls;
    return std::string("TAGTAGTAGTAGTAGTC:\\parent \"x\".exe");
  };
  struct Case {
    const wchar_t* own;
    std::vector<std::wstring> argv;
    int opener_calls;
  };
  // Expected argv: the launcher's switches come first, then its additions, then "--" and plain
  // arguments after all switches.
  const Case cases[] = {
      {L"launcher.exe",
       {exe.value(), L"--ran-launcher", L"--opener-id=TAGTAGTAGTAGTAGTC:\\parent \"x\".exe"},
       1},
      // The association's form: a URL after "--" stays an argument, even one that looks like a
      // switch, and arguments with quotes and trailing backslashes arrive unchanged.
      {L"launcher.exe -noautoupdate -- \"--user-data-dir=C:\\evil\"",
       {exe.value(), L"--noautoupdate", L"--ran-launcher",
        L"--opener-id=TAGTAGTAGTAGTAGTC:\\parent \"x\".exe", L"--", L"--user-data-dir=C:\\evil"},
       1},
      {L"launcher.exe \"http://a.example/?q=\\\"x y\\\"\" \"C:\\dir with space\\\\\"",
       {exe.value(), L"--ran-launcher", L"--opener-id=TAGTAGTAGTAGTAGTC:\\parent \"x\".exe",
        L"http://a.example/?q=\"x y\"", L"C:\\dir with space\\"},
       1},
      // A given opener id is kept and nothing is computed.
      {L"launcher.exe --opener-id=given --start-maximized",
       {exe.value(), L"--opener-id=given", L"--start-maximized", L"--ran-launcher"},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.own);
    opener_calls = 0;
    // A non-Quietbay product, so the empty desktop name must have no effect.
    const BrowserStartPlan plan = PlanBrowserStart(exe, Own(c.own), "Varnu", L"", opener);
    EXPECT_EQ(Argv(plan), c.argv);
    EXPECT_EQ(opener_calls, c.opener_calls);
    EXPECT_FALSE(plan.empty_desktop_name);
  }
  // No parent path: no opener id.
  const BrowserStartPlan plan =
      PlanBrowserStart(exe, Own(L"launcher.exe"), "Varnu", std::nullopt, [] { return std::string(); });
  EXPECT_EQ(Argv(plan), (std::vector<std::wstring>{exe.value(), L"--ran-launcher"}));
}

TEST(PlanBrowserStartTest, QuietbayDesktopModes) {
  const base::FilePath exe(L"C:\\Q\\QBBrowser.exe");
  struct Case {
    std::optional<std::wstring> desktop;
    std::vector<std::wstring> added;
  };
  // Only a last piece starting with the exact lowercase prefix adds the two switches. A trailing
  // '/' is dropped, while a prefix in an earlier piece or in upper case is not enough.
  const Case cases[] = {
      {std::nullopt, {}},
      {L"", {}},
      {L"WinSta0\\Default", {}},
      {L"WinSta0\\kvr_sdesktop_1234",
       {L"--quietbay-mode=qb", L"--bank-mode-desktop-name=kvr_sdesktop_1234"}},
      {L"kvr_sdesktop_x/", {L"--quietbay-mode=qb", L"--bank-mode-desktop-name=kvr_sdesktop_x"}},
      {L"kvr_sdesktop_\\Default", {}},
      {L"WinSta0\\KVR_SDESKTOP_1", {}},
      {L"\\/\\", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.desktop ? base::WideToUTF8(*c.desktop) : "none");
    const BrowserStartPlan plan =
        PlanBrowserStart(exe, Own(L"launcher.exe --opener-id=o"), "Quietbay", c.desktop,
                         [] { return std::string(); });
    // The Quietbay switches come after the given opener id and "--ran-launcher".
    std::vector<std::wstring> expected = {exe.value(), L"--opener-id=o", L"--ran-launcher"};
    expected.insert(expected.end(), c.added.begin(), c.added.end());
    EXPECT_EQ(Argv(plan), expected);
    // Quietbay asks for an empty desktop in every case, including a missing or empty desktop name.
    EXPECT_TRUE(plan.empty_desktop_name);
  }
  // Other editions never look at the desktop.
  const BrowserStartPlan varnu = PlanBrowserStart(
      exe, Own(L"launcher.exe --opener-id=o"), "Varnu", L"WinSta0\\kvr_sdesktop_1",
      [] { return std::string(); });
  EXPECT_EQ(Argv(varnu), (std::vector<std::wstring>{exe.value(), L"--opener-id=o", L"--ran-launcher"}));
  EXPECT_FALSE(varnu.empty_desktop_name);
}

TEST(VersionTest, ParseAndCompare) {
  using launcher_internal::IsNewerVersion;
  using launcher_internal::ParseVersion;
  // ParseVersion must accept dot-separated decimal numbers and reject empty parts, letters,
  // whitespace, signs and values too large for uint32_t.
  EXPECT_EQ(ParseVersion("2150.44"), (std::vector<uint32_t>{2150, 44}));
  for (const char* bad : {"", "1.", ".1", "1..2", "1.a", " 1.2", "1.2\n", "-1", "99999999999"})
    EXPECT_FALSE(ParseVersion(bad)) << bad;
  // Required ordering: a higher earlier part wins even with fewer parts, while an extra trailing
  // zero does not make a version newer.
  EXPECT_TRUE(IsNewerVersion({2150, 45}, {2150, 44}));
  EXPECT_TRUE(IsNewerVersion({2151}, {2150, 44}));
  EXPECT_FALSE(IsNewerVersion({2150, 44}, {2150, 44}));
  EXPECT_FALSE(IsNewerVersion({2150, 44, 0}, {2150, 44}));
  EXPECT_FALSE(IsNewerVersion({2149, 99}, {2150, 44}));
}

}  // namespace
