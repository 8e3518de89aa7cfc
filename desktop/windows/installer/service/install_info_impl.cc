/*
 * Implements InstallInfo for one browser installation folder. The folder is given to the
 * constructor, or else it is the running executable's folder or the folder one level above it.
 * Preferences come lazily from installer_prefs.json through a JsonPrefStore that is only read. The
 * install log is read by LoadInstallLog the first time a method needs it, and both are cached in
 * the object. Making the browser the default takes a path that depends on the Windows version: the
 * Settings app on Windows 10 and later, the Open With dialog on Windows 8, and the shell
 * association API for a per-machine install on Vista to Windows 7. Otherwise registry rows are
 * applied in a Transaction through RegOpConverter. Before the rows overwrite anything,
 * SaveReplacedAssociation and SaveUserChoice record what was there, keeping only the first value
 * seen.
 */
#include "desktop/windows/installer/service/install_info_impl.h"

#include <knownfolders.h>
#include <shlobj.h>

#include <memory>
#include <utility>
#include <vector>

#include "base/base_paths.h"
#include "base/files/file_util.h"
#include "base/path_service.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/string_util.h"
#include "base/strings/utf_string_conversions.h"
#include "base/values.h"
#include "base/win/registry.h"
#include "base/win/windows_version.h"
#include "components/prefs/json_pref_store.h"
#include "desktop/windows/installer/service/basic_placeholder_resolver.h"
#include "desktop/windows/installer/service/branding_config.h"
#include "desktop/windows/installer/service/install_info_reg_ops.h"
#include "desktop/windows/installer/service/install_log_reader.h"
#include "desktop/windows/installer/service/null_task_runner.h"
#include "desktop/windows/installer/service/path_utils.h"
#include "desktop/windows/installer/service/product_info.h"
#include "desktop/windows/installer/service/reg_op_converter.h"
#include "desktop/windows/installer/service/system_utils.h"
#include "desktop/windows/installer/service/transactions/transaction.h"
#include "desktop/windows/installer/service/user_utils.h"

namespace {

using base::win::Version;

constexpr wchar_t kLauncherExe[] = L"launcher.exe";
constexpr wchar_t kPrefsFileName[] = L"installer_prefs.json";
constexpr wchar_t kInstallLogFileName[] = L"installation_status.xml";
constexpr char kProfilePathPref[] = "profile_path";
constexpr char kSingleProfilePref[] = "single_profile";
constexpr wchar_t kUserNamePlaceholder[] = L"<USERNAME>";
constexpr wchar_t kInternalStreamPlaceholder[] = L"{InternalStream}";
constexpr wchar_t kPreviousDefaultBrowserValue[] = L"Previous Default Browser";
constexpr wchar_t kProgIdPrefix[] = L"VarnuSoftware.VarnuWebBrowser.";
constexpr wchar_t kAutoupdateTaskPrefix[] = L"Autoupdate ";
// Fixed: the data root does not follow the branding's product name.
constexpr wchar_t kDataRootName[] = L"Varnu";
constexpr wchar_t kSettingsPageArguments[] = L"page=SettingsPageAppsDefaults";

// Browser associations that Windows before 8 lets a program take over directly.
constexpr const wchar_t* kLegacyDefaultNames[] = {
    L"https", L"ftp", L".crx", L".htm", L".html", L".nex", L".vndownload", L".shtml", L".xht",
    L".xhtml"};

// A name starting with '.' is a file extension; anything else, "http" for example, counts as a
// protocol, and so does an empty name.
bool IsExtension(const std::wstring& name) { return !name.empty() && name[0] == L'.'; }

HKEY HiveFor(bool all_users) { return all_users ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER; }

// Reads the key's unnamed default value. |error| receives the code of whichever step failed, or
// ERROR_SUCCESS when both steps succeeded.
bool ReadDefaultValue(HKEY root, const std::wstring& key_path, std::wstring* value, LONG* error) {
  base::win::RegKey key;
  *error = key.Open(root, key_path.c_str(), KEY_READ);
  if (*error == ERROR_SUCCESS) *error = key.ReadValue(nullptr, value);
  return *error == ERROR_SUCCESS;
}

bool GetRoamingAppData(base::FilePath* path) {
  return GetKnownFolderPath(FOLDERID_RoamingAppData, CSIDL_APPDATA, path, false);
}

bool GetLocalAppData(base::FilePath* path) {
  return GetKnownFolderPath(FOLDERID_LocalAppData, CSIDL_LOCAL_APPDATA, path, false);
}

void ReplaceAll(std::wstring* text, std::wstring_view from, std::wstring_view to) {
  // The search resumes after the inserted text, so text that contains |from| is not replaced
  // again. For example, replacing "/" with "\\" turns "a/b/c" into "a\\b\\c".
  for (size_t pos = text->find(from); pos != std::wstring::npos; pos = text->find(from, pos + to.size()))
    text->replace(pos, from.size(), to);
}

}  // namespace

InstallInfoImpl::InstallInfoImpl() {
  base::FilePath exe_dir;
  base::PathService::Get(base::DIR_EXE, &exe_dir);
  install_folder_ = exe_dir;
  const base::FilePath parent = exe_dir.DirName();
  // Handles an executable kept in a subfolder: for example, an executable in C:\\App\\bin with
  // C:\\App\\launcher.exe present gives C:\\App. The parent != exe_dir test stops this at a drive
  // root, where DirName returns the path itself.
  if (!base::PathExists(exe_dir.Append(kLauncherExe)) && parent != exe_dir &&
      base::PathExists(parent.Append(kLauncherExe))) {
    install_folder_ = parent;
  }
  // Each constructor has set install_folder_ before this point, because Init reads the preferences
  // from that folder.
  Init();
}

InstallInfoImpl::InstallInfoImpl(const base::FilePath& install_folder)
    : install_folder_(install_folder) {
  Init();
}

InstallInfoImpl::InstallInfoImpl(const base::FilePath& install_folder, const InstallLog& install_log)
    : install_folder_(install_folder), install_log_loaded_(true), install_log_(install_log) {
  Init();
}

InstallInfoImpl::~InstallInfoImpl() = default;

void InstallInfoImpl::Init() {
  // Read once: later changes to profile_path in the file are not seen by this object. The value
  // stays empty when the preference is missing or is not a string.
  GetWStringPref(kProfilePathPref, &profile_path_pref_);
  // The name used with the shell association API is the product name and the stream name joined by
  // one space, for example "P S".
  registered_app_name_ = base::UTF8ToWide(BrandingConfig::GetProductName()) + L" " +
                         base::UTF8ToWide(ProductInfo::GetStreamName());
  shell_ = CreateWindowsShellAssociations();
}

// Replaces the real shell object that Init created, so that tests can see and fake the shell
// calls.
void InstallInfoImpl::SetShellAssociationsForTesting(std::unique_ptr<ShellAssociations> shell) {
  shell_ = std::move(shell);
}

scoped_refptr<JsonPrefStore> InstallInfoImpl::GetPrefStore() {
  if (!pref_store_) {
    // Only read here: the installer writes the file through a store of its own.
    pref_store_ = base::MakeRefCounted<JsonPrefStore>(install_folder_.Append(kPrefsFileName),
                                                      base::MakeRefCounted<NullTaskRunner>());
    // The file is read now, on this thread. The store is built once and then reused by every
    // preference getter.
    pref_store_->ReadPrefs();
  }
  return pref_store_;
}

bool InstallInfoImpl::GetBoolPref(const std::string& name, bool* value) {
  const base::Value* pref = nullptr;
  // A preference that is missing or has another JSON type gives false and leaves |value|
  // untouched. A null |value| only tests whether the preference is present.
  if (!GetPrefStore()->GetValue(name, &pref) || !pref->is_bool()) return false;
  if (value) *value = pref->GetBool();
  return true;
}

bool InstallInfoImpl::GetWStringPref(const std::string& name, std::wstring* value) {
  std::string text;
  // Unlike GetStringPref, this needs a non-null |value|, because it writes to it without checking.
  if (!GetStringPref(name, &text)) return false;
  *value = base::UTF8ToWide(text);
  return true;
}

bool InstallInfoImpl::GetStringPref(const std::string& name, std::string* value) {
  const base::Value* pref = nullptr;
  if (!GetPrefStore()->GetValue(name, &pref) || !pref->is_string()) return false;
  if (value) *value = pref->GetString();
  return true;
}

bool InstallInfoImpl::GetInt64Pref(const std::string& name, int64_t* value) {
  std::string text;
  if (!GetStringPref(name, &text)) return false;
  base::StringToInt64(text, value);
  return true;
}

const base::FilePath& InstallInfoImpl::GetInstallFolder() const { return install_folder_; }

const InstallLog& InstallInfoImpl::GetInstallLog() const { return install_log_; }

// The methods that need the log call this first. GetInstallLog does not call it, so it may return
// the defaults until one of those methods has run.
void InstallInfoImpl::LoadInstallLog() {
  if (install_log_loaded_) return;
  install_log_loaded_ = true;
  // A missing, broken or rejected log leaves the defaults (nothing of it is used); it is not read
  // again.
  InstallLog log;
  // The file is read into a local object, so a failed read leaves install_log_ at its defaults
  // rather than partly filled.
  if (InstallLogReader().ReadFromFile(&log, install_folder_.Append(kInstallLogFileName)))
    install_log_ = std::move(log);
}

bool InstallInfoImpl::IsCopyOnly() {
  LoadInstallLog();
  return install_log_.copy_only;
}

bool InstallInfoImpl::GetOpenCommand(const std::wstring& name, bool machine, std::wstring* command) {
  std::wstring prog_id;
  // On Vista and later, a per-user lookup consults the UserChoice ProgId first, because it
  // overrides the class keys. A machine lookup skips it.
  if (!machine && base::win::GetVersion() >= Version::VISTA) {
    const std::wstring user_choice = GetUserChoiceKeyPath(name);
    // Only a missing value falls through; a UserChoice key that cannot be opened fails the lookup.
    base::win::RegKey key;
    if (key.Open(HKEY_CURRENT_USER, user_choice.c_str(), KEY_READ) != ERROR_SUCCESS) return false;
    const LONG result = key.ReadValue(L"ProgId", &prog_id);
    if (result != ERROR_SUCCESS && result != ERROR_FILE_NOT_FOUND) return false;
  }
  // With no UserChoice ProgId, an extension's class is the default value of its key, while a
  // protocol's key is its own class, for example "http".
  if (prog_id.empty()) {
    if (IsExtension(name)) {
      LONG error;
      const bool read = machine ? ReadDefaultValue(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Classes\\" + name,
                                                   &prog_id, &error)
                                : ReadDefaultValue(HKEY_CLASSES_ROOT, name, &prog_id, &error);
      if (!read) return false;
    } else {
      prog_id = name;
    }
  }
  LONG error;
  // The command is the default value of <class>\\shell\\open\\command, for example
  // http\\shell\\open\\command.
  return machine ? ReadDefaultValue(HKEY_LOCAL_MACHINE,
                                    L"SOFTWARE\\Classes\\" + prog_id + L"\\shell\\open\\command",
                                    command, &error)
                 : ReadDefaultValue(HKEY_CLASSES_ROOT, prog_id + L"\\shell\\open\\command", command,
                                    &error);
}

bool InstallInfoImpl::IsDefaultFor(const std::wstring& name, bool also_browser_executable) {
  std::wstring command;
  // Always reads the user's view, whichever way the browser was registered.
  if (!GetOpenCommand(name, false, &command)) return false;
  const base::FilePath expected =
      also_browser_executable ? install_folder_.Append(base::UTF8ToWide(GetBrowserExeName()))
                              : install_folder_.Append(kLauncherExe);
  // This is a case-insensitive substring test, so a quoted command with arguments still matches.
  // For example, "\"C:\\App\\launcher.exe\" %1" contains c:\\app\\launcher.exe once both are
  // lowered.
  return base::ToLowerASCII(command).find(base::ToLowerASCII(expected.value())) != std::wstring::npos;
}

bool InstallInfoImpl::IsDefaultBrowser() {
  // Both http and https must open the launcher. From Windows 8 on that is the whole test; before
  // Windows 8, the StartMenuInternet client must be this browser as well.
  if (!IsDefaultFor(L"http", false) || !IsDefaultFor(L"https", false)) return false;
  if (base::win::GetVersion() >= Version::WIN8) return true;
  return IsDefaultStartMenuInternet();
}

bool InstallInfoImpl::IsDefaultStartMenuInternet() {
  LoadInstallLog();
  // A per-machine install on Vista and later asks the shell by registered_app_name_, which is why
  // the log must be loaded first.
  if (base::win::GetVersion() >= Version::VISTA && install_log_.all_users) {
    bool is_default = false;
    return SUCCEEDED(shell_->QueryAppIsDefaultStartMenuInternet(registered_app_name_, &is_default)) &&
           is_default;
  }
  // The client name is compared exactly: the product and stream names joined without a space,
  // unlike registered_app_name_.
  const std::wstring expected = base::UTF8ToWide(BrandingConfig::GetProductName()) +
                                base::UTF8ToWide(ProductInfo::GetStreamName());
  constexpr wchar_t kClientKey[] = L"Software\\Clients\\StartMenuInternet";
  base::win::RegKey user_key;
  // A user without the key has no choice of their own and does not fall back to the machine's.
  if (user_key.Open(HKEY_CURRENT_USER, kClientKey, KEY_READ) != ERROR_SUCCESS) return false;
  std::wstring client;
  const LONG result = user_key.ReadValue(nullptr, &client);
  LONG error;
  // When the user's key exists but has no default value, the machine's value decides. Any other
  // read error fails the test.
  if (result == ERROR_FILE_NOT_FOUND) {
    if (!ReadDefaultValue(HKEY_LOCAL_MACHINE, kClientKey, &client, &error)) return false;
  } else if (result != ERROR_SUCCESS) {
    return false;
  }
  return client == expected;
}

bool InstallInfoImpl::IsSingleProfile() {
  bool single_profile = false;
  // A missing preference, or one that is not a boolean, means the install is not single-profile.
  return GetBoolPref(kSingleProfilePref, &single_profile) && single_profile;
}

bool InstallInfoImpl::GetPreviousDefaultBrowser(std::wstring* command) {
  // The user's saved value wins over the machine's; the first hive that has both the key and the
  // value answers.
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    base::win::RegKey key;
    if (key.Open(root, GetCompanyRegistryKey().c_str(), KEY_QUERY_VALUE) == ERROR_SUCCESS &&
        key.ReadValue(kPreviousDefaultBrowserValue, command) == ERROR_SUCCESS) {
      return true;
    }
  }
  return false;
}

bool InstallInfoImpl::SetPreviousDefaultBrowser(const std::wstring& command, bool all_users) {
  base::win::RegKey key;
  // Create opens the company key, or makes it when it is missing.
  return key.Create(HiveFor(all_users), GetCompanyRegistryKey().c_str(), KEY_SET_VALUE) ==
             ERROR_SUCCESS &&
         key.WriteValue(kPreviousDefaultBrowserValue, command.c_str()) == ERROR_SUCCESS;
}

void InstallInfoImpl::SavePreviousDefaultBrowser(bool all_users) {
  // Nothing is saved when the launcher already handles http, so a repeated call never records this
  // browser as the previous one.
  if (IsDefaultFor(L"http", false)) return;
  std::wstring command;
  // |all_users| chooses both whose http command is read and where it is stored: the machine's
  // classes and HKLM, or the user's view and HKCU.
  if (GetOpenCommand(L"http", all_users, &command)) SetPreviousDefaultBrowser(command, all_users);
}

bool InstallInfoImpl::MakeDefaultBrowser(bool all_users) {
  // A single-profile install never becomes the default; the registry is not touched.
  if (IsSingleProfile()) return false;
  // The results of the individual SetDefaultFor calls are ignored; the outcome is whatever
  // IsDefaultBrowser reports afterwards. From Windows 8 on only http is requested, while https is
  // set before Windows 8 as part of the legacy list.
  if (RegisterProgId(all_users)) {
    SetDefaultFor(L"http", all_users);
    if (base::win::GetVersion() < Version::WIN8) {
      for (const wchar_t* name : kLegacyDefaultNames) SetDefaultFor(name, all_users);
      SetDefaultStartMenuInternet(all_users);
    }
  }
  return IsDefaultBrowser();
}

bool InstallInfoImpl::ApplyRegOps(std::span<const RegOp> rows, const std::wstring& subject,
                                  HKEY hive) {
  // The resolver substitutes |subject| and the install folder into the rows as they are converted.
  BasicPlaceholderResolver resolver(subject, install_folder_.value());
  Transaction transaction;
  for (const RegOp& row : rows) {
    std::unique_ptr<Operation> operation;
    // A row may convert to no operation, which is skipped. A failed conversion or a failed
    // execution rolls back the transaction and stops at that row.
    if (!RegOpConverter(row, &resolver).Convert(hive, &operation) ||
        (operation && !transaction.Execute(std::move(operation)))) {
      transaction.Rollback();
      return false;
    }
  }
  return true;
}

bool InstallInfoImpl::RegisterProgId(bool all_users) {
  // The ProgId rows use no subject, so the subject is empty.
  return ApplyRegOps(kProgIdRegOps, std::wstring(), HiveFor(all_users));
}

bool InstallInfoImpl::ApplyDefaultForRows(const std::wstring& name, bool all_users,
                                          bool with_user_choice) {
  std::span<const RegOp> rows = IsExtension(name) ? std::span<const RegOp>(kExtensionRegOps)
                                                  : std::span<const RegOp>(kProtocolRegOps);
  // Dropping the last row leaves the user's UserChoice in place; for example, a table of five rows
  // applies only the first four.
  if (!with_user_choice) rows = rows.first(rows.size() - 1);
  // The last row deletes the user's own choice, which only the user can make again: it is kept
  // for the uninstallation to give back.
  if (with_user_choice && !all_users && base::win::GetVersion() >= Version::VISTA)
    SaveUserChoice(name);
  // This is recorded before any row runs, so it sees the association as it was before this call.
  SaveReplacedAssociation(name, HiveFor(all_users));
  return ApplyRegOps(rows, name, HiveFor(all_users));
}

void InstallInfoImpl::SaveReplacedAssociation(const std::wstring& name, HKEY hive) {
  std::wstring key_path;
  std::wstring value_key_path;
  if (name == kStartMenuInternetAssociation) {
    value_key_path = L"Software\\Clients\\StartMenuInternet";
  } else if (IsExtension(name)) {
    value_key_path = L"Software\\Classes\\" + name;
  } else {
    // The rows change a protocol's key in several places: it is kept whole.
    key_path = L"Software\\Classes\\" + name;
    value_key_path = key_path + L"\\shell\\open\\command";
  }
  std::wstring current;
  LONG error;
  // When the value cannot be read, |current| stays empty and |exists| tells why, for the step
  // below.
  const bool exists = ReadDefaultValue(hive, value_key_path, &current, &error);
  const std::wstring own_class = base::UTF8ToWide(BrandingConfig::GetProductName()) +
                                 base::UTF8ToWide(ProductInfo::GetStreamName());
  // Already the browser's: what was there before it is kept since, or lost.
  if (base::EqualsCaseInsensitiveASCII(current, own_class) ||
      base::ToLowerASCII(current).find(base::ToLowerASCII(
          install_folder_.Append(kLauncherExe).value())) != std::wstring::npos) {
    return;
  }
  base::win::RegKey saved;
  // The first value replaced is the one from before the browser; a later one can only be what
  // another run left.
  if (saved.Create(hive, GetPreviousAssociationsKeyPath().c_str(), KEY_ALL_ACCESS) !=
          ERROR_SUCCESS ||
      saved.HasValue(name.c_str())) {
    return;
  }
  // If the protocol's key cannot be opened, nothing is copied and only the value is written below.
  if (!key_path.empty()) {
    base::win::RegKey source;
    if (source.Open(hive, key_path.c_str(), KEY_READ) == ERROR_SUCCESS) {
      base::win::RegKey copy;
      if (copy.Create(saved.Handle(), name.c_str(), KEY_ALL_ACCESS) != ERROR_SUCCESS ||
          ::RegCopyTreeW(source.Handle(), nullptr, copy.Handle()) != ERROR_SUCCESS) {
        // A partial copy is deleted, so a half-saved key is never taken for the original one.
        saved.DeleteKey(name.c_str());
        return;
      }
    }
  } else if (!exists) {
    base::win::RegKey key;
    if (key.Open(hive, value_key_path.c_str(), KEY_QUERY_VALUE) != ERROR_SUCCESS) {
      // No key at all: nothing but the marker, without data.
      ::RegSetValueExW(saved.Handle(), name.c_str(), 0, REG_NONE, nullptr, 0);
      return;
    }
    current.clear();
  }
  // The value names what was replaced (empty: nothing); for a protocol the subkey of its name
  // holds its whole key as it was, and no subkey means there was none.
  saved.WriteValue(name.c_str(), current.c_str());
}

void InstallInfoImpl::SaveUserChoice(const std::wstring& name) {
  base::win::RegKey user_choice;
  std::wstring prog_id;
  // There is nothing to keep when there is no UserChoice key, no ProgId, or an empty ProgId.
  if (user_choice.Open(HKEY_CURRENT_USER, GetUserChoiceKeyPath(name).c_str(), KEY_QUERY_VALUE) !=
          ERROR_SUCCESS ||
      user_choice.ReadValue(L"ProgId", &prog_id) != ERROR_SUCCESS || prog_id.empty()) {
    return;
  }
  const std::wstring own_class = base::UTF8ToWide(BrandingConfig::GetProductName()) +
                                 base::UTF8ToWide(ProductInfo::GetStreamName());
  // A choice that already names this browser's class is not kept, so the browser is never given
  // back as the user's earlier choice.
  if (base::EqualsCaseInsensitiveASCII(prog_id, own_class)) return;
  base::win::RegKey saved;
  // The first choice taken is the user's; a later one can only be what another run left.
  if (saved.Create(HKEY_CURRENT_USER, GetPreviousUserChoicesKeyPath().c_str(),
                   KEY_QUERY_VALUE | KEY_SET_VALUE) != ERROR_SUCCESS ||
      saved.HasValue(name.c_str())) {
    return;
  }
  saved.WriteValue(name.c_str(), prog_id.c_str());
}

bool InstallInfoImpl::SetDefaultFor(const std::wstring& name, bool all_users) {
  LoadInstallLog();
  const Version version = base::win::GetVersion();
  // Windows 10 and later are handled only for one user and only when this browser is not already
  // the default. The default-apps page is opened, then the page for this name. True means the page
  // opened, not that the user chose the browser.
  if (version >= Version::WIN10) {
    if (all_users || IsDefaultFor(name, false)) return false;
    if (FAILED(shell_->ActivateSettingsApp(kSettingsPageArguments))) return false;
    return SUCCEEDED(shell_->ActivateSettingsApp(std::wstring(kSettingsPageArguments) +
                                                 L"&target=" + GetSettingsPageName(name)));
  }
  if (version >= Version::WIN8) {
    if (all_users) return false;
    if (!IsDefaultFor(name, false)) {
      // On Windows 8 the user picks in the Open With dialog. The rows below then leave out the
      // last row, so the choice just made is kept.
      if (FAILED(shell_->ShowOpenWithDialog(name))) return false;
      shell_->NotifyAssociationsChanged();
    }
    return ApplyDefaultForRows(name, all_users, false);
  }
  // On Vista to Windows 7, a per-user request on a per-machine install goes through the shell API
  // first. Its rows also keep UserChoice.
  if (!all_users && install_log_.all_users && version >= Version::VISTA) {
    const ShellAssociations::Kind kind = IsExtension(name) ? ShellAssociations::Kind::kFileExtension
                                                           : ShellAssociations::Kind::kProtocol;
    if (FAILED(shell_->SetAppAsDefault(registered_app_name_, name, kind))) return false;
    return ApplyDefaultForRows(name, all_users, false);
  }
  // In the remaining cases (before Vista, or a per-user request on a per-user install on Vista to
  // Windows 7) the full rows apply, including removing the user's own choice, after SaveUserChoice
  // has kept it.
  return ApplyDefaultForRows(name, all_users, true);
}

bool InstallInfoImpl::SetDefaultStartMenuInternet(bool all_users) {
  const Version version = base::win::GetVersion();
  // From Windows 8 on, the client cannot be set machine-wide.
  if (version >= Version::WIN8 && all_users) return false;
  LoadInstallLog();
  // Only a per-user request on a per-machine install on Vista or Windows 7 asks the shell first;
  // in every other case the rows below run alone.
  if (!all_users && install_log_.all_users && version >= Version::VISTA && version <= Version::WIN7) {
    if (FAILED(shell_->SetAppAsDefault(registered_app_name_, L"StartmenuInternet",
                                       ShellAssociations::Kind::kStartMenuClient))) {
      return false;
    }
  }
  SaveReplacedAssociation(kStartMenuInternetAssociation, HiveFor(all_users));
  return ApplyRegOps(kStartMenuInternetRegOp, std::wstring(), HiveFor(all_users));
}

void InstallInfoImpl::GetProgId(std::wstring* prog_id) {
  LoadInstallLog();
  *prog_id = kProgIdPrefix + base::UTF8ToWide(install_log_.app_id);
}

void InstallInfoImpl::GetAutoupdateTaskName(std::wstring* name) {
  LoadInstallLog();
  *name = kAutoupdateTaskPrefix + base::UTF8ToWide(install_log_.app_id);
}

bool InstallInfoImpl::ResolveProfilePath(int stream_id, base::FilePath* path) {
  // The profile_path preference takes precedence over the branding template, and then |stream_id|
  // plays no part.
  if (!profile_path_pref_.empty()) {
    std::wstring resolved = profile_path_pref_;
    const size_t user = resolved.find(kUserNamePlaceholder);
    if (user != std::wstring::npos) {
      std::wstring login;
      // Without the login name the path cannot be resolved, so the whole lookup fails.
      if (!GetUserLoginName(&login)) return false;
      // The size minus one leaves out the array's terminating null, so exactly the ten characters
      // of the placeholder are replaced.
      resolved.replace(user, std::size(kUserNamePlaceholder) - 1, login);
    }
    *path = base::FilePath(resolved);
    return true;
  }
  base::FilePath roaming;
  if (!GetRoamingAppData(&roaming)) return false;
  // The branding template is taken relative to roaming AppData. For example,
  // "X/{InternalStream}/P" with internal stream name s becomes X\\s\\P under that folder.
  std::wstring relative = base::UTF8ToWide(BrandingConfig::GetDefaultProfilePathTemplate());
  ReplaceAll(&relative, kInternalStreamPlaceholder, base::UTF8ToWide(GetInternalStreamName(stream_id)));
  ReplaceAll(&relative, L"/", L"\\");
  *path = roaming.Append(relative);
  return true;
}

bool InstallInfoImpl::GetProfileFolderFor(bool strip_user_name, int stream_id,
                                          base::FilePath* folder) {
  if (install_folder_.empty()) return false;
  // A single-profile install keeps its profile inside the install folder and ignores the
  // preference.
  if (IsSingleProfile()) {
    *folder = install_folder_.Append(L"profile").Append(L"data");
    return true;
  }
  if (!ResolveProfilePath(stream_id, folder)) return false;
  // Stripping applies only when <USERNAME> is the last component of the preference, with or
  // without a trailing separator. For example, D:\\Profiles\\<USERNAME> gives D:\\Profiles, while
  // D:\\Profiles\\<USERNAME>\\data is left whole. An empty rest also counts as the last component.
  if (strip_user_name) {
    const size_t user = profile_path_pref_.find(kUserNamePlaceholder);
    if (user != std::wstring::npos) {
      const std::wstring rest =
          profile_path_pref_.substr(user + std::size(kUserNamePlaceholder) - 1);
      const size_t separator = rest.find_first_of(L"\\/");
      // The user's own folder is the last component (a trailing separator aside).
      if (separator == std::wstring::npos || separator == rest.size() - 1)
        *folder = folder->StripTrailingSeparators().DirName();
    }
  }
  return true;
}

bool InstallInfoImpl::GetProfileFolder(base::FilePath* folder) {
  // Uses the running program's own stream.
  return GetProfileFolderFor(false, ProductInfo::GetStreamId(), folder);
}

bool InstallInfoImpl::GetProfilesParentFolder(base::FilePath* folder) {
  return GetProfileFolderFor(true, ProductInfo::GetStreamId(), folder);
}

bool InstallInfoImpl::GetProfileFolderForStream(base::FilePath* folder, int stream_id) {
  return GetProfileFolderFor(false, stream_id, folder);
}

bool InstallInfoImpl::GetDataRootFolder(base::FilePath* folder) {
  if (install_folder_.empty()) return false;
  if (IsSingleProfile()) {
    *folder = install_folder_.Append(L"profile");
    return true;
  }
  base::FilePath roaming;
  if (!GetRoamingAppData(&roaming)) return false;
  const base::FilePath install = install_folder_.StripTrailingSeparators();
  const bool has_parent = install.DirName() != install;
  *folder = roaming.Append(kDataRootName).Append(has_parent ? install.BaseName().value()
                                                            : std::wstring(kDataRootName));
  return true;
}

void InstallInfoImpl::GetCacheFolder(const base::FilePath& profile_folder,
                                     base::FilePath* cache_folder) {
  *cache_folder = profile_folder;
  base::FilePath roaming;
  base::FilePath local;
  // With a custom profile path, or when a known folder is unavailable, the cache stays in the
  // profile folder.
  if (!profile_path_pref_.empty() || !GetRoamingAppData(&roaming) || !GetLocalAppData(&local))
    return;
  base::FilePath relative = local;
  // AppendRelativePath appends the part of the profile path below roaming onto the local folder.
  // For example, <roaming>\\X\\Y gives <local>\\X\\Y. A profile outside roaming keeps its own
  // folder for the cache.
  if (roaming.AppendRelativePath(profile_folder, &relative)) *cache_folder = relative;
}

FolderInstallInfo::FolderInstallInfo(const base::FilePath& install_folder)
    : InstallInfoImpl(install_folder) {}

FolderInstallInfo::FolderInstallInfo(const base::FilePath& install_folder,
                                     const InstallLog& install_log)
    : InstallInfoImpl(install_folder, install_log) {}

std::wstring GetUserChoiceKeyPath(const std::wstring& name) {
  // For example, ".html" gives
  // Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts\\.html\\UserChoice, and
  // "http" gives
  // Software\\Microsoft\\Windows\\Shell\\Associations\\UrlAssociations\\http\\UserChoice.
  return std::wstring(L"Software\\Microsoft\\Windows\\") +
         (IsExtension(name) ? L"CurrentVersion\\Explorer\\FileExts\\"
                            : L"Shell\\Associations\\UrlAssociations\\") +
         name + L"\\UserChoice";
}

std::wstring GetPreviousAssociationsKeyPath() {
  return GetCompanyRegistryKey() + L"\\Previous Associations";
}

std::wstring GetPreviousUserChoicesKeyPath() {
  return GetCompanyRegistryKey() + L"\\Previous User Choices";
}

std::wstring GetSettingsPageName(const std::wstring& name) {
  // The names are compared case-insensitively. Any other protocol or extension goes to the
  // protocol view page.
  if (base::EqualsCaseInsensitiveASCII(name, L"http")) return L"SystemSettings_DefaultApps_Browser";
  if (base::EqualsCaseInsensitiveASCII(name, L"mailto")) return L"SystemSettings_DefaultApps_Email";
  return L"SettingsPageAppsDefaultsProtocolView";
}

InstallInfo* CreateInstallInfo() { return new InstallInfoImpl(); }

InstallInfo* GetInstallInfo() {
  // The static unique_ptr deletes the object during static destruction at process exit.
  static std::unique_ptr<InstallInfo> install_info(CreateInstallInfo());
  return install_info.get();
}
