/*
 * Holds the registry writes and deletes that an installation makes, as RegOp rows. Their key
 * names, value names and data keep {Placeholder} templates. Three more single rows cover the last
 * install path and hiding the Programs and Features entry. GetUninstallKeyPath and
 * ExpandProductPlaceholders build key paths. PlanRegistryCleanUp turns one registry key from an
 * install log into a RegistryCleanUp plan: either a list of values to delete or one whole key to
 * delete. Each entry is checked with IsOwnedRegistryEntry, and anything refused is described as
 * text in |refused|.
 */
#include "desktop/windows/installer/installer_reg_ops.h"

#include "base/strings/string_split.h"
#include "base/strings/string_util.h"
#include "base/strings/utf_string_conversions.h"
#include "desktop/windows/installer/service/install_log_validation.h"
#include "desktop/windows/installer/service/product_info.h"
#include "desktop/windows/installer/service/system_utils.h"

namespace {

// By position in the rows, kXP and kVista fill the column after the data, kStable the column after
// the hive, and k32 the last column. KEY_WOW64_32KEY selects the 32-bit registry view on 64-bit
// Windows.
constexpr int kXP = 1;
constexpr int kVista = 3;
constexpr int kStable = 4;
constexpr REGSAM k32 = KEY_WOW64_32KEY;

}  // namespace

// The templates that most rows share.
#define VN_PROG_ID L"Software\\Classes\\{Product}{Stream}"
// These are macros rather than constants so that neighbouring wide literals join at compile time,
// as in VN_PROG_ID L"\\DefaultIcon". Each is undefined after the table.
#define VN_CLIENT L"Software\\Clients\\StartMenuInternet\\{Product}{Stream}"
#define VN_LAUNCHER L"{InstallFolder}\\Launcher.exe"

// The array size is fixed by kInstallerRegOpCount. One row more than the count fails to compile,
// and one row fewer leaves a zero-filled row at the end. The ddeexec key appears twice on purpose:
// it is deleted when the hive is the local machine and written with empty values for the current
// user. The braces stay unexpanded in the table.
const RegOp kInstallerRegOps[kInstallerRegOpCount] = {
    // The browser's class.
    {VN_PROG_ID, L"FriendlyTypeName", REG_SZ, RegOpText(L"{Product} Web Document"), kXP,
     kRegOpAnyHive, 0, 1, 0},
    {VN_PROG_ID, L"URL Protocol", REG_SZ, RegOpText(nullptr), kXP, kRegOpAnyHive, 0, 1, 0},
    {VN_PROG_ID L"\\DefaultIcon", nullptr, REG_SZ, RegOpText(VN_LAUNCHER L",0"), kXP,
     kRegOpAnyHive, 0, 1, 0},
    {VN_PROG_ID L"\\shell\\open\\command", nullptr, REG_SZ,
     RegOpText(L"\"" VN_LAUNCHER L"\" -noautoupdate -- \"%1\""), kXP, kRegOpAnyHive, 0, 2, 0},
    {VN_PROG_ID L"\\shell\\open\\ddeexec", nullptr, kRegOpDeleteKey, kRegOpNoData, kXP,
     kRegOpLocalMachine, 0, 0, 0},
    {VN_PROG_ID L"\\shell\\open\\ddeexec", nullptr, REG_SZ, RegOpText(L""), kXP,
     kRegOpCurrentUser, 0, 2, 0},
    {VN_PROG_ID L"\\shell\\open\\ddeexec\\Application", nullptr, REG_SZ, RegOpText(L""), kXP,
     kRegOpCurrentUser, 0, 1, 0},
    {VN_PROG_ID L"\\shell\\open\\ddeexec\\Topic", nullptr, REG_SZ, RegOpText(L""), kXP,
     kRegOpCurrentUser, 0, 1, 0},
    // The product's own file type, and "open with" for the others.
    {L"Software\\Classes\\.vnx", nullptr, REG_SZ, RegOpText(L"{Product}{Stream}.Extension"), kXP,
     kRegOpAnyHive, 0, 1, 0},
    {L"Software\\Classes\\.vnx\\OpenWithProgIDs", L"{Product}{Stream}", REG_NONE, kRegOpNoData,
     kXP, kRegOpAnyHive, 0, 1, 0},
    {L"Software\\Classes\\.vndownload\\OpenWithProgIDs", L"{Product}{Stream}", REG_NONE,
     kRegOpNoData, kXP, kRegOpAnyHive, 0, 0, 0},
    {L"Software\\Classes\\.htm\\OpenWithProgIDs", L"{Product}{Stream}", REG_NONE, kRegOpNoData,
     kXP, kRegOpAnyHive, 0, 0, 0},
    {L"Software\\Classes\\.html\\OpenWithProgIDs", L"{Product}{Stream}", REG_NONE, kRegOpNoData,
     kXP, kRegOpAnyHive, 0, 0, 0},
    {L"Software\\Classes\\.pdf\\OpenWithProgIDs", L"{Product}{Stream}", REG_NONE, kRegOpNoData,
     kXP, kRegOpAnyHive, 0, 0, 0},
    {L"Software\\Classes\\.shtml\\OpenWithProgIDs", L"{Product}{Stream}", REG_NONE, kRegOpNoData,
     kXP, kRegOpAnyHive, 0, 0, 0},
    {L"Software\\Classes\\.xht\\OpenWithProgIDs", L"{Product}{Stream}", REG_NONE, kRegOpNoData,
     kXP, kRegOpAnyHive, 0, 0, 0},
    {L"Software\\Classes\\.xhtml\\OpenWithProgIDs", L"{Product}{Stream}", REG_NONE, kRegOpNoData,
     kXP, kRegOpAnyHive, 0, 0, 0},
    // The executable's Applications and App Paths entries (Stable builds only).
    {L"Software\\Classes\\Applications\\{Executable}\\shell\\open\\command", nullptr, REG_SZ,
     RegOpText(L"\"" VN_LAUNCHER L"\" \"%1\""), kXP, kRegOpAnyHive, kStable, 4, 0},
    {L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\{Executable}", nullptr, REG_SZ,
     RegOpText(L"\"" VN_LAUNCHER L"\""), kXP, kRegOpAnyHive, kStable, 0, 0},
    {L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\{Executable}", L"Path", REG_SZ,
     RegOpText(L"\"{InstallFolder}\""), kXP, kRegOpAnyHive, kStable, 0, 0},
    // The compatibility assistant leaves the launcher alone.
    {L"Software\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\Compatibility "
     L"Assistant\\Persisted",
     VN_LAUNCHER, REG_DWORD, RegOpDword(32), kVista, kRegOpAnyHive, 0, 0, 0},
    {L"Software\\RegisteredApplications", L"{Product} {Stream}", REG_SZ,
     RegOpText(VN_CLIENT L"\\Capabilities"), kVista, kRegOpAnyHive, 0, 0, 0},
    // The Start-menu internet client.
    {VN_CLIENT, nullptr, REG_SZ, RegOpText(L"{Product} {Stream}"), kXP, kRegOpAnyHive, 0, 1, 0},
    {VN_CLIENT L"\\DefaultIcon", nullptr, REG_SZ, RegOpText(VN_LAUNCHER L",0"), kXP,
     kRegOpAnyHive, 0, 1, 0},
    {VN_CLIENT L"\\InstallInfo", L"ShowIconsCommand", REG_SZ,
     RegOpText(L"\"" VN_LAUNCHER L"\" --showicons"), kXP, kRegOpAnyHive, 0, 1, 0},
    {VN_CLIENT L"\\InstallInfo", L"HideIconsCommand", REG_SZ,
     RegOpText(L"\"" VN_LAUNCHER L"\" --hideicons"), kXP, kRegOpAnyHive, 0, 1, 0},
    {VN_CLIENT L"\\InstallInfo", L"ReinstallCommand", REG_SZ,
     RegOpText(L"\"" VN_LAUNCHER L"\" --makedefaultbrowser"), kXP, kRegOpAnyHive, 0, 1, 0},
    {VN_CLIENT L"\\InstallInfo", L"IconsVisible", REG_DWORD, RegOpDword(1), kXP, kRegOpAnyHive, 0,
     1, 0},
    {VN_CLIENT L"\\shell\\open\\command", nullptr, REG_SZ, RegOpText(L"\"" VN_LAUNCHER L"\""), kXP,
     kRegOpAnyHive, 0, 2, 0},
    {VN_CLIENT L"\\Capabilities", L"ApplicationDescription", REG_SZ,
     RegOpText(L"Do more on the web"), kVista, kRegOpAnyHive, 0, 1, 0},
    {VN_CLIENT L"\\Capabilities", L"ApplicationIcon", REG_SZ,
     RegOpText(L"\"" VN_LAUNCHER L"\",0"), kVista, kRegOpAnyHive, 0, 1, 0},
    {VN_CLIENT L"\\Capabilities", L"ApplicationName", REG_SZ, RegOpText(L"{Product} {Stream}"),
     kVista, kRegOpAnyHive, 0, 1, 0},
    {VN_CLIENT L"\\Capabilities\\FileAssociations", L".crx", REG_SZ,
     RegOpText(L"{Product}{Stream}"), kVista, kRegOpAnyHive, 0, 1, 0},
    {VN_CLIENT L"\\Capabilities\\FileAssociations", L".htm", REG_SZ,
     RegOpText(L"{Product}{Stream}"), kVista, kRegOpAnyHive, 0, 1, 0},
    {VN_CLIENT L"\\Capabilities\\FileAssociations", L".html", REG_SZ,
     RegOpText(L"{Product}{Stream}"), kVista, kRegOpAnyHive, 0, 1, 0},
    {VN_CLIENT L"\\Capabilities\\FileAssociations", L".nex", REG_SZ,
     RegOpText(L"{Product}{Stream}"), kVista, kRegOpAnyHive, 0, 1, 0},
    {VN_CLIENT L"\\Capabilities\\FileAssociations", L".vndownload", REG_SZ,
     RegOpText(L"{Product}{Stream}"), kVista, kRegOpAnyHive, 0, 1, 0},
    {VN_CLIENT L"\\Capabilities\\FileAssociations", L".pdf", REG_SZ,
     RegOpText(L"{Product}{Stream}"), kVista, kRegOpAnyHive, 0, 1, 0},
    {VN_CLIENT L"\\Capabilities\\FileAssociations", L".shtml", REG_SZ,
     RegOpText(L"{Product}{Stream}"), kVista, kRegOpAnyHive, 0, 1, 0},
    {VN_CLIENT L"\\Capabilities\\FileAssociations", L".xht", REG_SZ,
     RegOpText(L"{Product}{Stream}"), kVista, kRegOpAnyHive, 0, 1, 0},
    {VN_CLIENT L"\\Capabilities\\FileAssociations", L".xhtml", REG_SZ,
     RegOpText(L"{Product}{Stream}"), kVista, kRegOpAnyHive, 0, 1, 0},
    {VN_CLIENT L"\\Capabilities\\Startmenu", L"StartMenuInternet", REG_SZ,
     RegOpText(L"{Product}{Stream}"), kVista, kRegOpAnyHive, 0, 1, 0},
    {VN_CLIENT L"\\Capabilities\\UrlAssociations", L"http", REG_SZ,
     RegOpText(L"{Product}{Stream}"), kVista, kRegOpAnyHive, 0, 1, 0},
    {VN_CLIENT L"\\Capabilities\\UrlAssociations", L"https", REG_SZ,
     RegOpText(L"{Product}{Stream}"), kVista, kRegOpAnyHive, 0, 1, 0},
    {VN_CLIENT L"\\Capabilities\\UrlAssociations", L"ftp", REG_SZ,
     RegOpText(L"{Product}{Stream}"), kVista, kRegOpAnyHive, 0, 1, 0},
    {VN_CLIENT L"\\Capabilities\\UrlAssociations", L"mailto", REG_SZ,
     RegOpText(L"{Product}{Stream}"), kVista, kRegOpAnyHive, 0, 1, 0},
    // The Uninstall entry, in the 32-bit view.
    {kUninstallKeyTemplate, L"DisplayName", REG_SZ, RegOpText(L"{Product} {Stream} {Version}"),
     kXP, kRegOpAnyHive, 0, 1, k32},
    {kUninstallKeyTemplate, L"DisplayIcon", REG_SZ, RegOpText(L"\"" VN_LAUNCHER L"\",0"), kXP,
     kRegOpAnyHive, 0, 1, k32},
    {kUninstallKeyTemplate, L"DisplayVersion", REG_SZ, RegOpText(L"{Version}"), kXP,
     kRegOpAnyHive, 0, 1, k32},
    {kUninstallKeyTemplate, L"HelpLink", REG_SZ, RegOpText(L"{HelpURL}"), kXP, kRegOpAnyHive, 0,
     1, k32},
    {kUninstallKeyTemplate, L"InstallLocation", REG_SZ, RegOpText(L"{InstallFolder}"), kXP,
     kRegOpAnyHive, 0, 1, k32},
    {kUninstallKeyTemplate, L"NoModify", REG_DWORD, RegOpDword(1), kXP, kRegOpAnyHive, 0, 1, k32},
    {kUninstallKeyTemplate, L"NoRepair", REG_DWORD, RegOpDword(1), kXP, kRegOpAnyHive, 0, 1, k32},
    {kUninstallKeyTemplate, L"Publisher", REG_SZ, RegOpText(L"{Company}"), kXP, kRegOpAnyHive, 0,
     1, k32},
    {kUninstallKeyTemplate, L"UninstallString", REG_SZ,
     RegOpText(L"\"" VN_LAUNCHER L"\" /uninstall"), kXP, kRegOpAnyHive, 0, 1, k32},
    {kUninstallKeyTemplate, L"URLInfoAbout", REG_SZ, RegOpText(L"{CompanyURL}"), kXP,
     kRegOpAnyHive, 0, 1, k32},
    {kUninstallKeyTemplate, L"URLUpdateInfo", REG_SZ, RegOpText(L"{DownloadsURL}"), kXP,
     kRegOpAnyHive, 0, 1, k32},
};

#undef VN_PROG_ID
#undef VN_CLIENT
#undef VN_LAUNCHER

// The stored folder gets a trailing backslash appended to {InstallFolder}.
const RegOp kSetLastInstallPathRegOp = {L"{CompanyRegistryKey}", L"Last {Stream} Install Path",
                                        REG_SZ, RegOpText(L"{InstallFolder}\\"), kXP,
                                        kRegOpAnyHive, 0, 0, 0};
// kRegOpDeleteValue with no data removes the value with the " x64" name under the same key.
const RegOp kDeleteLastInstallPathX64RegOp = {L"{CompanyRegistryKey}",
                                              L"Last {Stream} Install Path x64", kRegOpDeleteValue,
                                              kRegOpNoData, kXP, kRegOpAnyHive, 0, 0, 0};
// Uses the same key and the same 32-bit view as the uninstall rows. A SystemComponent value of 1
// is the Windows flag that hides an uninstall entry from Programs and Features.
const RegOp kHideFromProgramsAndFeaturesRegOp = {kUninstallKeyTemplate, L"SystemComponent",
                                                 REG_DWORD, RegOpDword(1), kXP, kRegOpAnyHive, 0,
                                                 1, k32};

// Joins the uninstall root, the product name and the version, each widened from UTF-8, as
// <root>\<name> <version>. |suffix| is appended directly, so it must bring its own separator.
std::wstring GetUninstallKeyPath(const std::wstring& suffix) {
  return GetUninstallRegistryKey() + L"\\" + base::UTF8ToWide(ProductInfo::GetProductName()) +
         L" " + base::UTF8ToWide(ProductInfo::GetVersion()) + suffix;
}

// With no tarvex installation, the text is returned untouched, braces included. Otherwise
// old_product_type 0, 1 and 2 give "", "Next" and "Labs", and any other value gives "Invalid".
// Only the first {Product} and the first {SPProduct} are replaced, and the second gets a leading
// space. For type 1, "A{Product}" becomes "ANext" and "A{SPProduct}" becomes "A Next"; for type 0
// they become "A" and "A ".
std::wstring ExpandProductPlaceholders(const std::wstring& text, bool tarvex_installation,
                                       int old_product_type) {
  if (!tarvex_installation)
    return text;
  std::wstring type_text = L"Invalid";
  switch (old_product_type) {
    case 0: type_text = L""; break;
    case 1: type_text = L"Next"; break;
    case 2: type_text = L"Labs"; break;
    default: break;
  }
  std::wstring result = text;
  base::ReplaceFirstSubstringAfterOffset(&result, 0, L"{Product}", type_text);
  base::ReplaceFirstSubstringAfterOffset(&result, 0, L"{SPProduct}", L" " + type_text);
  return result;
}

// Resets *plan, then picks a mode from clean_level. At zero or below, the logged key stays and
// each logged value that the product owns goes into value_names. Above zero, one whole key is
// deleted, found by going up clean_level-1 levels from the logged key. Refusals are appended to
// |refused| and never cleared, so one vector can collect them over many keys.
bool PlanRegistryCleanUp(const InstallLogRegistryKey& key, const RegKeyNames& names,
                         bool tarvex_installation, int old_product_type, RegistryCleanUp* plan,
                         std::vector<std::string>* refused) {
  *plan = RegistryCleanUp();
  const std::wstring path = base::UTF8ToWide(key.path);
  // Keys under the uninstall root are opened in the 32-bit view, matching the k32 rows. The prefix
  // test ignores ASCII case.
  plan->access = base::StartsWith(path, GetUninstallRegistryKey(),
                                  base::CompareCase::INSENSITIVE_ASCII)
                     ? KEY_WOW64_32KEY
                     : 0;
  auto expand = [&](const std::wstring& text) {
    return ExpandProductPlaceholders(text, tarvex_installation, old_product_type);
  };
  if (key.clean_level <= 0) {
    plan->key_path = expand(path);
    for (const InstallLogRegistryValue& value : key.values) {
      const std::wstring name = expand(base::UTF8ToWide(value.name));
      // Each value is checked alone against the key. A refused value is reported but does not stop
      // the rest of the values.
      if (IsOwnedRegistryEntry(plan->key_path, 0, {&name, 1}, names)) {
        plan->value_names.push_back(name);
      } else {
        refused->push_back("value " + base::WideToUTF8(name) + " of key " +
                           base::WideToUTF8(plan->key_path));
      }
    }
    // Gives false when no value was logged or every logged value was refused.
    return !plan->value_names.empty();
  }

  std::vector<std::wstring> components =
      base::SplitString(path, L"\\", base::KEEP_WHITESPACE, base::SPLIT_WANT_ALL);
  // clean_level 1 deletes the logged key itself. For A\B\C\D with level 3, up is 2 and the plan
  // deletes A\B.
  const size_t up = static_cast<size_t>(key.clean_level - 1);
  // When going up would remove every component, nothing is left to delete. For example, A\B with
  // level 3 is refused here.
  if (components.size() <= up) {
    refused->push_back("key " + key.path + " above the hive");
    return false;
  }
  components.resize(components.size() - up);
  // The plan is filled before the checks below, so a false return can still leave delete_key and
  // key_path set.
  plan->delete_key = true;
  plan->key_path = expand(base::JoinString(components, L"\\"));
  // The cut above counts the logged components before expansion, while this depth is counted after
  // it. Any key shallower than kMinDeletedRegistryKeyDepth is refused whoever owns it, so a high
  // clean_level cannot reach a key near the hive root.
  const size_t depth = base::SplitString(plan->key_path, L"\\", base::KEEP_WHITESPACE,
                                         base::SPLIT_WANT_ALL)
                           .size();
  if (depth < kMinDeletedRegistryKeyDepth || !IsOwnedRegistryEntry(plan->key_path, 1, {}, names)) {
    refused->push_back("key " + base::WideToUTF8(plan->key_path));
    return false;
  }
  return true;
}
