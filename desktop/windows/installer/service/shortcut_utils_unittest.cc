#include "desktop/windows/installer/service/shortcut_utils.h"

#include <objbase.h>
#include <shlobj.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/files/file_util.h"
#include "base/files/scoped_temp_dir.h"
#include "base/strings/string_util.h"
#include "base/win/shortcut.h"
#include "base/win/windows_version.h"
#include "desktop/windows/installer/service/path_utils.h"
#include "gtest/gtest.h"

namespace {

class ShortcutUtilsTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    ASSERT_TRUE(temp_dir_.CreateUniqueTempDir());
    target_ = temp_dir_.GetPath().Append(L"target.exe");
    other_ = temp_dir_.GetPath().Append(L"other.exe");
    ASSERT_TRUE(base::WriteFile(target_, "target"));
    ASSERT_TRUE(base::WriteFile(other_, "other"));
    ASSERT_TRUE(GetFileInformation(target_, &target_info_));
  }
  void TearDown() override { CoUninitialize(); }

  base::FilePath MakeShortcut(const base::FilePath& folder, const wchar_t* name,
                              const base::FilePath& target) {
    base::win::ShortcutProperties properties;
    properties.target = target;
    const base::FilePath shortcut = folder.Append(name);
    EXPECT_TRUE(base::win::CreateOrUpdateShortcutLink(shortcut, properties)) << shortcut;
    return shortcut;
  }

  base::ScopedTempDir temp_dir_;
  base::FilePath target_;
  base::FilePath other_;
  BY_HANDLE_FILE_INFORMATION target_info_;
};

TEST_F(ShortcutUtilsTest, ShortcutPointsTo) {
  const base::FilePath folder = temp_dir_.GetPath();
  // Another name of the same file: only its file identity ties it to the target.
  const base::FilePath alias = folder.Append(L"alias.exe");
  ASSERT_TRUE(CreateHardLinkW(alias.value().c_str(), target_.value().c_str(), nullptr));
  const base::FilePath to_target = MakeShortcut(folder, L"target.lnk", target_);
  const base::FilePath to_other = MakeShortcut(folder, L"other.lnk", other_);
  const base::FilePath to_alias = MakeShortcut(folder, L"alias.lnk", alias);
  const base::FilePath not_a_link = folder.Append(L"text.lnk");
  ASSERT_TRUE(base::WriteFile(not_a_link, "no shell link"));

  const struct {
    base::FilePath shortcut;
    base::FilePath target;
    bool with_info;
    bool points_to;
  } kCases[] = {
      {to_target, target_, false, true},
      {to_target, base::FilePath(base::ToUpperASCII(target_.value())), false, true},
      {to_other, target_, false, false},
      {to_other, target_, true, false},
      {to_alias, target_, false, false},
      {to_alias, target_, true, true},
      {base::FilePath(), target_, true, false},
      {folder.Append(L"missing.lnk"), target_, true, false},
      {not_a_link, target_, true, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.shortcut << " -> " << c.target << " info " << c.with_info);
    EXPECT_EQ(c.points_to,
              ShortcutPointsTo(c.shortcut, c.target, c.with_info ? &target_info_ : nullptr));
  }
}

// Works in the real taskbar-pins folder of the test user, creating it when missing and removing
// everything it added.
class TaskbarPinTest : public ShortcutUtilsTest {
 protected:
  void SetUp() override {
    ShortcutUtilsTest::SetUp();
    base::FilePath app_data;
    ASSERT_TRUE(GetKnownFolderPath(FOLDERID_RoamingAppData, CSIDL_APPDATA, &app_data, true));
    pins_folder_ =
        app_data.Append(L"Microsoft\\Internet Explorer\\Quick Launch\\User Pinned\\TaskBar");
    // The first missing ancestor is what clean-up removes.
    for (base::FilePath folder = pins_folder_; !base::DirectoryExists(folder);
         folder = folder.DirName()) {
      created_folder_ = folder;
    }
    ASSERT_TRUE(base::CreateDirectory(pins_folder_));
    prefix_ = L"VarnuPinTest" + std::to_wstring(GetCurrentProcessId()) + L"_";
  }
  void TearDown() override {
    for (const base::FilePath& file : created_files_) {
      EXPECT_TRUE(base::DeleteFile(file));
    }
    // Best effort: the shell may still hold a folder it watches, and an empty folder left in the
    // test user's profile harms nothing.
    if (!created_folder_.empty()) base::DeletePathRecursively(created_folder_);
    ShortcutUtilsTest::TearDown();
  }

  base::FilePath MakePin(const std::wstring& name, const base::FilePath& target) {
    const base::FilePath pin = MakeShortcut(pins_folder_, (prefix_ + name).c_str(), target);
    created_files_.push_back(pin);
    return pin;
  }

  // The pins this test made that FindTaskbarPin reports, sorted.
  std::vector<base::FilePath> FindOwnPins(const BY_HANDLE_FILE_INFORMATION* info) {
    std::vector<base::FilePath> pins;
    FindTaskbarPin(target_, info, &pins);
    std::vector<base::FilePath> own;
    for (const base::FilePath& pin : pins) {
      if (base::StartsWith(pin.BaseName().value(), prefix_))
        own.push_back(pin);
    }
    std::sort(own.begin(), own.end());
    return own;
  }

  base::FilePath pins_folder_;
  base::FilePath created_folder_;
  std::vector<base::FilePath> created_files_;
  std::wstring prefix_;
};

TEST_F(TaskbarPinTest, FindsThePinsOfTheTarget) {
  const base::FilePath alias = temp_dir_.GetPath().Append(L"alias.exe");
  ASSERT_TRUE(CreateHardLinkW(alias.value().c_str(), target_.value().c_str(), nullptr));
  const base::FilePath pin_a = MakePin(L"a.lnk", target_);
  const base::FilePath pin_b =
      MakePin(L"b.lnk", base::FilePath(base::ToUpperASCII(target_.value())));
  MakePin(L"other.lnk", other_);
  const base::FilePath pin_alias = MakePin(L"alias.lnk", alias);
  // Unreadable links are skipped; other extensions are not looked at.
  const base::FilePath broken = pins_folder_.Append(prefix_ + L"broken.lnk");
  ASSERT_TRUE(base::WriteFile(broken, "no shell link"));
  created_files_.push_back(broken);
  base::win::ShortcutProperties properties;
  properties.target = target_;
  const base::FilePath wrong_extension = pins_folder_.Append(prefix_ + L"c.lnkx");
  ASSERT_TRUE(base::win::CreateOrUpdateShortcutLink(wrong_extension, properties));
  created_files_.push_back(wrong_extension);

  EXPECT_EQ((std::vector<base::FilePath>{pin_a, pin_b}), FindOwnPins(nullptr));
  EXPECT_EQ((std::vector<base::FilePath>{pin_a, pin_alias, pin_b}), FindOwnPins(&target_info_));
}

TEST_F(TaskbarPinTest, NothingBeforeWindows7) {
  MakePin(L"a.lnk", target_);
  base::win::ScopedWindowsVersionOverride vista(base::win::Version::VISTA);
  EXPECT_TRUE(FindOwnPins(&target_info_).empty());
}

TEST_F(ShortcutUtilsTest, NormalizeOutsideWow64KeepsTheResolvedTarget) {
  const base::FilePath shortcut = MakeShortcut(temp_dir_.GetPath(), L"x.lnk", target_);
  const base::FilePath resolved(L"C:\\Program Files (x86)\\Varnu\\varnu.exe");
  EXPECT_EQ(resolved, NormalizeProgramFilesPath(base::FilePath(L"C:\\Program Files\\Varnu\\varnu.exe"),
                                                resolved, shortcut));
}

TEST_F(ShortcutUtilsTest, RestoreNativeProgramFiles) {
  const base::FilePath native(L"C:\\Program Files");
  const base::FilePath x86(L"C:\\Program Files (x86)");
  const base::FilePath redirected(L"C:\\Program Files (x86)\\Varnu\\varnu.exe");
  const base::FilePath corrected(L"C:\\Program Files\\Varnu\\varnu.exe");
  const struct {
    const char* link_bytes;  // nullptr: no shortcut file
    const wchar_t* expected_target;
    base::FilePath resolved;
    base::FilePath result;
  } kCases[] = {
      {"\x01\x02" "C:\\Program Files\\Varnu\\varnu.exe\0", L"C:\\Program Files\\Varnu\\varnu.exe",
       redirected, corrected},
      {"junk c:\\PROGRAM FILES\\VARNU\\VARNU.EXE junk", L"c:\\program files\\varnu\\varnu.exe",
       base::FilePath(L"c:\\program files (x86)\\Varnu\\varnu.exe"), corrected},
      // The link itself names the 32-bit folder: nothing was redirected.
      {"C:\\Program Files (x86)\\Varnu\\varnu.exe", L"C:\\Program Files\\Varnu\\varnu.exe",
       redirected, redirected},
      // The expected target is not in the native folder.
      {"C:\\Program Files\\Varnu\\varnu.exe", L"D:\\Apps\\Varnu\\varnu.exe", redirected, redirected},
      {"C:\\Program Files\\Varnu\\varnu.exe", L"C:\\Program Files Extra\\varnu.exe", redirected,
       redirected},
      // The resolved target holds no 32-bit folder.
      {"C:\\Program Files\\Varnu\\varnu.exe", L"C:\\Program Files\\Varnu\\varnu.exe",
       base::FilePath(L"D:\\Elsewhere\\varnu.exe"), base::FilePath(L"D:\\Elsewhere\\varnu.exe")},
      {nullptr, L"C:\\Program Files\\Varnu\\varnu.exe", redirected, redirected},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << (c.link_bytes ? c.link_bytes : "(no file)") << " / "
                                    << c.expected_target);
    const base::FilePath shortcut = temp_dir_.GetPath().Append(L"fake.lnk");
    base::DeleteFile(shortcut);
    if (c.link_bytes) {
      ASSERT_TRUE(base::WriteFile(shortcut, std::string(c.link_bytes, strlen(c.link_bytes))));
    }
    EXPECT_EQ(c.result, internal::RestoreNativeProgramFiles(base::FilePath(c.expected_target),
                                                            c.resolved, shortcut, native, x86));
  }
}

// Real links (as the shell writes them) into program-files folders with names outside ASCII: the
// link's 8-bit path field holds them in the system code page, with '?' (or a near letter) for
// characters that the code page lacks.
TEST_F(ShortcutUtilsTest, RestoreNativeProgramFilesInFoldersOutsideAscii) {
  const struct {
    const wchar_t* native;       // the native program-files folder, as the system names it
    const wchar_t* link_folder;  // the folder (beside it) that the link's target is in
    bool corrected;
  } kCases[] = {
      // U+20AC is byte 0x80 in Western code pages, not its low byte.
      {L"Programmes \x20AC", L"Programmes \x20AC", true},
      // Not in a Western code page at all: the field holds what the shell replaced it with.
      {L"\x041F\x0440\x043E\x0433\x0440\x0430\x043C\x043C\x044B",
       L"\x041F\x0440\x043E\x0433\x0440\x0430\x043C\x043C\x044B", true},
      // Letters outside ASCII compare ignoring case, as the file system names them.
      {L"\x00C9" L"DITEURS", L"\x00E9" L"diteurs", true},
      // U+0150 narrowed to a byte would be 'P': another folder's link must not count.
      {L"\x0150rogram", L"Program", false},
      {L"Programmes \x20AC", L"Programmes \x20AC (x86)", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.native << " / link into " << c.link_folder);
    base::ScopedTempDir root;
    ASSERT_TRUE(root.CreateUniqueTempDir());
    const base::FilePath native = root.GetPath().Append(c.native);
    const base::FilePath x86 = root.GetPath().Append(std::wstring(c.native) + L" (x86)");
    const base::FilePath linked_target = root.GetPath().Append(c.link_folder).Append(L"Varnu\\varnu.exe");
    ASSERT_TRUE(base::CreateDirectory(linked_target.DirName()));
    ASSERT_TRUE(base::WriteFile(linked_target, "browser"));
    const base::FilePath shortcut = MakeShortcut(root.GetPath(), L"Varnu.lnk", linked_target);

    const base::FilePath expected_target = native.Append(L"Varnu\\varnu.exe");
    const base::FilePath redirected = x86.Append(L"Varnu\\varnu.exe");
    EXPECT_EQ(c.corrected ? expected_target : redirected,
              internal::RestoreNativeProgramFiles(expected_target, redirected, shortcut, native, x86));
  }
}

}  // namespace
