/*
 * Starts the installation's browser from the launcher. PlanBrowserStart builds the browser's
 * command line from the launcher's own. For the Quietbay product it also decides the start-up
 * desktop and the bank-mode switches from the launcher's desktop name. The opener id it appends is
 * a 16-character tag followed by the parent process's image path; the tag is an HMAC of that path
 * under a key derived from the machine's DigitalProductId and the build's salt. The machine id
 * lives in one process-wide string that is created on first use and registered with the
 * AtExitManager for deletion.
 */
#include "desktop/launcher/browser_launch.h"

#include <windows.h>

#include <atomic>
#include <vector>

#include "base/at_exit.h"
#include "base/base64.h"
#include "base/files/file_util.h"
#include "base/logging.h"
#include "base/process/launch.h"
#include "base/strings/utf_string_conversions.h"
#include "crypto/hmac.h"
#include "crypto/pbkdf2.h"
#include "desktop/launcher/launcher_switches.h"
#include "desktop/windows/installer/service/branding_config.h"
#include "desktop/windows/installer/service/path_utils.h"
#include "desktop/windows/installer/service/product_info.h"
#include "desktop/windows/installer/service/system_utils.h"

#ifndef VN_OPENER_TAG_SALT
#error "VN_OPENER_TAG_SALT (the build's opener tag salt) must be defined"
#endif

namespace {

constexpr char kSalt[] = VN_OPENER_TAG_SALT;
// sizeof counts the terminating NUL, so 17 means the salt text has exactly 16 characters.
static_assert(sizeof(kSalt) == 17, "the opener tag salt has 16 characters");

constexpr char kQuietbayProductName[] = "Quietbay";
// Case-sensitive prefix of the desktop name's last piece that puts Quietbay into bank mode.
constexpr wchar_t kBankModeDesktopPrefix[] = L"kvr_sdesktop_";
constexpr wchar_t kProductIdKey[] = L"SOFTWARE\\MICROSOFT\\Windows NT\\CurrentVersion";
constexpr wchar_t kProductIdValue[] = L"DigitalProductId";
constexpr unsigned kKeyIterations = 5;
constexpr size_t kKeySize = 16;
// Base64 of a 32-byte digest has 44 characters, so the tag is always cut to 16 and the '_' padding
// never comes into play.
constexpr size_t kTagLength = 16;

// Owned through MachineIdStorage; null before first use and again after the at-exit callback has
// run.
std::atomic<std::string*> g_machine_id{nullptr};

std::string* MachineIdStorage() {
  std::string* id = g_machine_id.load();
  if (id)
    return id;
  auto* created = new std::string;
  std::string* expected = nullptr;
  // When another thread installed its string first, the exchange fails and |expected| receives
  // that string. Ours is then deleted, and only the installed string is registered for deletion.
  if (g_machine_id.compare_exchange_strong(expected, created)) {
    // The callback swaps the pointer back to null before deleting, so a later call builds a fresh,
    // empty id instead of using freed memory.
    base::AtExitManager::RegisterCallback(
        [](void*) { delete g_machine_id.exchange(nullptr); }, nullptr);
    return created;
  }
  delete created;
  return expected;
}

// The last piece of a desktop name split at '/' and '\' (empty pieces dropped).
std::wstring LastDesktopPiece(const std::wstring& name) {
  std::wstring last;
  std::wstring piece;
  // Example: for "kvr_sdesktop_x/" the '/' closes the piece "kvr_sdesktop_x" and the trailing
  // empty piece is dropped, so that piece is returned. For "\\/\\" every piece is empty and the
  // result is empty.
  for (wchar_t c : name) {
    if (c == L'/' || c == L'\\') {
      if (!piece.empty())
        last = piece;
      piece.clear();
    } else {
      piece += c;
    }
  }
  if (!piece.empty())
    last = piece;
  return last;
}

// Nothing when the launcher's STARTUPINFO carries no desktop pointer; otherwise the name as given,
// which may be empty.
std::optional<std::wstring> OwnDesktopName() {
  STARTUPINFOW info = {};
  info.cb = sizeof(info);
  ::GetStartupInfoW(&info);
  if (!info.lpDesktop)
    return std::nullopt;
  return std::wstring(info.lpDesktop);
}

}  // namespace

namespace launcher_internal {

BrowserStartPlan PlanBrowserStart(const base::FilePath& browser_exe, const base::CommandLine& own,
                                  const std::string& product_name,
                                  const std::optional<std::wstring>& own_desktop,
                                  const std::function<std::string()>& opener_id) {
  namespace s = launcher_switches;
  BrowserStartPlan plan;
  // Each switch and argument is quoted on its own by the command line, and plain arguments follow
  // "--" when they look like switches: an argument (a URL) never becomes a switch of the browser.
  plan.command_line = base::CommandLine(browser_exe);
  // false leaves out the launcher's own program, so only its switches and arguments move over.
  plan.command_line.AppendArguments(own, false);
  plan.command_line.AppendSwitch(s::kRanLauncher);
  // An opener id given to the launcher is kept and |opener_id| is never called. A computed id that
  // comes back empty adds no switch.
  if (!plan.command_line.HasSwitch(s::kOpenerId)) {
    const std::string id = opener_id();
    if (!id.empty())
      plan.command_line.AppendSwitchNative(s::kOpenerId, base::UTF8ToWide(id));
  }
  if (product_name == kQuietbayProductName) {
    // Set for every Quietbay start, whatever the desktop name turns out to be.
    plan.empty_desktop_name = true;
    if (!own_desktop) {
      LOG(WARNING) << "No desktop name.";
    } else if (own_desktop->empty()) {
      LOG(WARNING) << "Empty desktop name.";
    } else {
      const std::wstring last = LastDesktopPiece(*own_desktop);
      // Only the last piece is tested. "WinSta0\\kvr_sdesktop_1234" enters bank mode with
      // "kvr_sdesktop_1234" as the desktop name, while "kvr_sdesktop_\\Default" does not, since
      // its last piece is "Default".
      if (!last.empty() && last.rfind(kBankModeDesktopPrefix, 0) == 0) {
        plan.command_line.AppendSwitchASCII(s::kQuietbayMode, s::kQuietbayModeValue);
        plan.command_line.AppendSwitchNative(s::kBankModeDesktopName, last);
      }
    }
  }
  return plan;
}

std::string ComputeOpenerTagWith(const std::string& machine_id, const std::string& salt,
                                 const std::wstring& parent_path) {
  // Starts as 32 zero bytes and is replaced only when both key derivation and HMAC succeed, so a
  // failure still yields a 16-character tag.
  std::string digest(32, '\0');
  std::string key;
  std::string mac;
  if (crypto::DeriveKeyPbkdf2HmacSha1(machine_id, salt, kKeyIterations, kKeySize, &key) &&
      crypto::ComputeHmac(crypto::HmacAlgorithm::kSha256, key, base::WideToUTF8(parent_path),
                          &mac)) {
    digest = mac;
  }
  std::string tag = base::Base64Encode(digest).substr(0, kTagLength);
  tag.resize(kTagLength, '_');
  return tag;
}

}  // namespace launcher_internal

void ReadMachineId() {
  HKEY key = nullptr;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kProductIdKey, 0, KEY_READ | KEY_WOW64_64KEY, &key) !=
      ERROR_SUCCESS) {
    return;
  }
  DWORD size = 0;
  // The first query passes no buffer and only learns the value's size in bytes; the second fills a
  // buffer of that size.
  if (::RegQueryValueExW(key, kProductIdValue, nullptr, nullptr, nullptr, &size) ==
          ERROR_SUCCESS &&
      size != 0) {
    std::vector<unsigned char> data(size);
    // Base64 turns the binary value into text used as the PBKDF2 password; the |size| returned by
    // this query bounds the bytes encoded.
    if (::RegQueryValueExW(key, kProductIdValue, nullptr, nullptr, data.data(), &size) ==
        ERROR_SUCCESS) {
      *MachineIdStorage() =
          base::Base64Encode(std::string_view(reinterpret_cast<const char*>(data.data()), size));
    }
  }
  ::RegCloseKey(key);
}

// Returns a reference to the process-wide string, which a later ReadMachineId can change.
const std::string& GetMachineId() { return *MachineIdStorage(); }

std::string ComputeOpenerTag(const std::wstring& parent_path) {
  // Re-read on every call, so the tag follows the registry's current value; a failed read keeps
  // the previous id.
  ReadMachineId();
  return launcher_internal::ComputeOpenerTagWith(GetMachineId(), kSalt, parent_path);
}

std::string ComputeOpenerId() {
  const base::FilePath parent = GetParentProcessImagePath();
  if (parent.empty())
    return std::string();
  // No separator: the tag always has 16 characters, so the path starts at the 17th.
  return ComputeOpenerTag(parent.value()) + base::WideToUTF8(parent.value());
}

base::Process LaunchBrowser(const base::FilePath& program_folder, const std::wstring& subfolder) {
  const std::wstring exe_name = base::UTF8ToWide(GetBrowserExeName());
  // The first try is <program folder>\<subfolder>\<browser exe>.
  const base::FilePath browser_exe = program_folder.Append(subfolder).Append(exe_name);
  const std::string product_name = BrandingConfig::GetProductName();
  const bool quietbay = product_name == kQuietbayProductName;
  launcher_internal::BrowserStartPlan plan = launcher_internal::PlanBrowserStart(
      browser_exe, *base::CommandLine::ForCurrentProcess(), product_name,
      quietbay ? OwnDesktopName() : std::nullopt, &ComputeOpenerId);
  base::LaunchOptions options;
  // Quietbay starts the browser with an empty desktop set in its start-up information instead of
  // leaving the field unset.
  if (plan.empty_desktop_name) {
    options.set_desktop = true;
    options.desktop.clear();
  }
  base::Process process = base::LaunchProcess(plan.command_line, options);
  // The retry happens only when the launch failed and the first exe is absent. It reuses the same
  // switches with the program swapped for <program folder>\<version>\<exe>.
  if (!process.IsValid() && !base::PathExists(browser_exe)) {
    plan.command_line.SetProgram(
        program_folder.Append(base::UTF8ToWide(ProductInfo::GetVersion())).Append(exe_name));
    process = base::LaunchProcess(plan.command_line, options);
  }
  return process;
}
