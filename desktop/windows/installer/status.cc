/*
 * Decides whether a candidate install folder can take an installation and what an installation
 * already there holds. Initialize first rejects unusable paths: empty, malformed, relative, a
 * file, below a file, on a missing drive, or an unwritable CD-ROM. It then either parses the
 * install log of an existing folder (current or earlier generation) or walks up to the nearest
 * existing ancestor of a new one. ReadInstallation then gathers shortcut, taskbar-pin,
 * write-access, http-handler, tracking and preference facts into the Status fields. Drive type and
 * access checks go through a process-wide hook table that ScopedStatusHooks can swap.
 */
#include "desktop/windows/installer/status.h"

#include <utility>

#include "base/base_paths.h"
#include "base/features/feature_definitions.h"
#include "base/features/flags_list_feature_reader.h"
#include "base/files/file_util.h"
#include "base/logging.h"
#include "base/path_service.h"
#include "base/strings/utf_string_conversions.h"
#include "base/values.h"
#include "base/win/scoped_handle.h"
#include "base/win/windows_version.h"
#include "components/prefs/json_pref_store.h"
#include "desktop/windows/installer/service/install_info_impl.h"
#include "desktop/windows/installer/service/install_log_reader.h"
#include "desktop/windows/installer/service/path_utils.h"
#include "desktop/windows/installer/service/pref_store_service.h"
#include "desktop/windows/installer/service/shortcut_utils.h"
#include "desktop/windows/installer/service/system_utils.h"
#include "desktop/windows/installer/system_facts.h"

namespace {

// Names appended to the install folder, except kLocalStateFile, which is appended to the profile
// folder, and the temporary shortcut folder name, which is appended to the user's start menu.
constexpr wchar_t kLauncherExe[] = L"launcher.exe";
constexpr wchar_t kTrackingDataFile[] = L"server_tracking_data";
constexpr wchar_t kInstallerPrefsFile[] = L"installer_prefs.json";
constexpr wchar_t kLocalStateFile[] = L"Local State";
constexpr wchar_t kOldPrefsFile[] = L"varnuprefs_default.ini";
constexpr wchar_t kTemporaryShortcutFolderName[] = L"Varnu Software";

// Keys of installer_prefs.json, except kAppLocalePref, a dotted path read from the profile's Local
// State that finds the app_locale value nested under intl; kTestExperimentFeature is only checked
// to write a log line.
constexpr char kSingleProfilePref[] = "single_profile";
constexpr char kImportBrowserDataPref[] = "import_browser_data";
constexpr char kEnableStatsPref[] = "enable_stats";
constexpr char kLanguagePref[] = "language";
constexpr char kWelcomeUrlPref[] = "welcome-url";
constexpr char kAllExperimentsPref[] = "all-installer-experiments";
constexpr char kAppLocalePref[] = "intl.app_locale";
constexpr char kTestExperimentFeature[] = "installer-experiment-test";

// What the whole folder needs to be usable as it is, and what creating a folder in an existing
// ancestor needs.
constexpr ACCESS_MASK kFolderRights = FILE_GENERIC_READ | FILE_GENERIC_WRITE | FILE_GENERIC_EXECUTE;
// Used when the install folder does not exist yet, so only its nearest existing ancestor is
// checked, and only for adding a subfolder.
constexpr ACCESS_MASK kCreateFolderRights = FILE_ADD_SUBDIRECTORY;

// The earlier engine's preference file: a value of the length of the read buffer less one was cut.
constexpr DWORD kOldPrefsBufferSize = 261;

// The table installed by the innermost live ScopedStatusHooks; null means Hooks() falls back to
// the system table.
internal::StatusHooks* g_hooks = nullptr;

// Returns the test table when one is installed, else a system table built on the first call and
// never freed, so references to it stay valid for the rest of the process.
const internal::StatusHooks& Hooks() {
  static const internal::StatusHooks* const kSystem = [] {
    auto* hooks = new internal::StatusHooks;
    hooks->get_drive_type = [](const std::wstring& root) { return ::GetDriveTypeW(root.c_str()); };
    hooks->has_access = [](const base::FilePath& folder, ACCESS_MASK rights) {
      return GetSystemFacts().has_file_access(folder, rights);
    };
    return hooks;
  }();
  return g_hooks ? *g_hooks : *kSystem;
}

// True only when |path| already exists and a handle with write-data access can be had.
// OPEN_EXISTING means nothing is created, and FILE_FLAG_BACKUP_SEMANTICS lets CreateFileW open a
// folder. A path that does not exist therefore gives false, which is how a new folder reaches the
// drive-type check in Initialize.
bool CanOpenForWriting(const base::FilePath& path) {
  base::win::ScopedHandle handle(::CreateFileW(
      path.value().c_str(), FILE_WRITE_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  return handle.is_valid();
}

// 1 or 0 for a boolean preference, -1 for anything else.
int ReadTriState(const JsonPrefStore& store, const char* key) {
  const base::Value* value = nullptr;
  // A missing key and a value of another type, such as the string "yes", both give -1.
  if (!store.GetValue(key, &value) || !value->is_bool())
    return -1;
  return value->GetBool() ? 1 : 0;
}

// Copies a string preference into |text| and returns true; on a missing or non-string value |text|
// is left untouched, so the caller's previous value survives.
bool ReadString(const JsonPrefStore& store, const char* key, std::string* text) {
  const base::Value* value = nullptr;
  if (!store.GetValue(key, &value) || !value->is_string())
    return false;
  *text = value->GetString();
  return true;
}

}  // namespace

Status::Status(bool replace_tarvex_installation)
    : replace_tarvex_installation_(replace_tarvex_installation) {}

Status::~Status() = default;

// Resets the outcome flags and both log error texts, then returns at the first check the path
// fails, with valid_install_path_ still false. The order matters: the drive prefix taken below is
// only a root once the path is known to be absolute.
void Status::Initialize(const base::FilePath& path) {
  VLOG(1) << "Initializing status: " << path.value();
  install_folder_ = path;
  valid_install_path_ = false;
  existing_installation_ = false;
  tarvex_installation_ = false;
  existing_installation_traces_ = false;
  install_log_parse_error_.clear();
  faulty_install_log_text_.clear();

  if (path.empty()) {
    VLOG(1) << "Path is empty";
    return;
  }
  if (!IsValidPath(path.value(), true)) {
    VLOG(1) << "Path is not a valid Win32 path";
    return;
  }
  if (!path.IsAbsolute()) {
    VLOG(1) << "Path is relative";
    return;
  }
  const bool is_folder = base::DirectoryExists(path);
  // A path that exists but is not a folder is a file and can never become the install folder.
  if (!is_folder && base::PathExists(path)) {
    VLOG(1) << "Path is a file path";
    return;
  }
  if (!CanOpenForWriting(path) &&
      Hooks().get_drive_type(path.value().substr(0, 3)) == DRIVE_CDROM) {
    VLOG(1) << "Path is to a non-writable CD-ROM";
    return;
  }

  // An existing folder is its own valid parent. The current-generation log is looked for first,
  // and the earlier-generation log only when the current one is absent. tarvex_installation_
  // becomes true only when that earlier log parses.
  if (is_folder) {
    VLOG(1) << "Path is a folder";
    valid_parent_folder_ = path;
    valid_install_path_ = true;
    if (base::PathExists(path.Append(kInstallLogName))) {
      existing_installation_ = ReadInstallLog(kInstallLogName, "Varnu Chromium status file, ");
    } else if (base::PathExists(path.Append(kTarvexInstallLogName))) {
      existing_installation_ = ReadInstallLog(kTarvexInstallLogName, "Tarvex status file, ");
      tarvex_installation_ = existing_installation_;
    } else {
      install_log_parse_error_ = "The status file does not exist";
    }
  }

  if (!existing_installation_ && !is_folder) {
    base::FilePath previous = path;
    for (;;) {
      const base::FilePath ancestor = previous.DirName();
      if (ancestor == previous) {
        VLOG(1) << "Path is a root folder that's not valid" << "(probably invalid drive letter)";
        return;
      }
      if (base::DirectoryExists(ancestor)) {
        VLOG(1) << "Path is valid";
        valid_parent_folder_ = ancestor;
        valid_install_path_ = true;
        ReadInstallation();
        return;
      }
      // An ancestor that exists but is not a folder is a file, so nothing can be created below it.
      if (base::PathExists(ancestor)) {
        VLOG(1) << "Path is child of a file (invalid)";
        return;
      }
      previous = ancestor;
    }
  }

  // Reached only for an existing folder whose log is absent or unreadable; a launcher there is
  // recorded as traces of an installation.
  if (!existing_installation_) {
    VLOG(1) << "Path is not an existing installation";
    existing_installation_traces_ = base::PathExists(path.Append(kLauncherExe));
    ReadInstallation();
    return;
  }

  VLOG(1) << "Path is a existing installation";
  // ReadInstallation still sees existing_installation_ true, even for an earlier-generation
  // installation. Its shortcuts, access, http handling and old preferences are therefore read
  // before the flag is replaced by the constructor's choice.
  NormalizeInstallModes();
  ReadInstallation();
  // An installation of the earlier generation counts only when replacing it was asked for.
  if (tarvex_installation_)
    existing_installation_ = replace_tarvex_installation_;
}

// On a parse failure the reason is prefixed with |what|, and up to kMaxFaultyTextSize bytes of the
// raw file are kept in faulty_install_log_text_.
bool Status::ReadInstallLog(const wchar_t* name, const char* what) {
  const base::FilePath file = install_folder_.Append(name);
  InstallLogReader reader;
  if (reader.ReadFromFile(&install_log_, file))
    return true;
  install_log_parse_error_ = what + reader.error();
  // Only the start of a file of any size: it is kept in memory and may go to the statistics.
  if (!base::ReadFileToStringWithMaxSize(file, &faulty_install_log_text_, kMaxFaultyTextSize) &&
      faulty_install_log_text_.size() < kMaxFaultyTextSize) {
    install_log_parse_error_ += " Cannot read the file to string.";
  }
  return false;
}

void Status::NormalizeInstallModes() {
  // A copy-only log stays copy-only only when it recorded no registry keys and no shortcuts.
  // All-users holds when it is not copy-only and either was recorded as all-users or wrote machine
  // keys. Example: copy_only with one user key becomes neither. Not copy-only with one machine key
  // becomes all-users.
  const bool empty_log = install_log_.hklm_keys.empty() && install_log_.hkcu_keys.empty() &&
                         install_log_.desktop_shortcut.empty() &&
                         install_log_.start_menu_shortcut.empty() &&
                         install_log_.quick_launch_shortcut.empty();
  install_log_.copy_only = install_log_.copy_only && empty_log;
  install_log_.all_users =
      !install_log_.copy_only && (install_log_.all_users || !install_log_.hklm_keys.empty());
}

// Runs after Initialize has settled valid_install_path_, existing_installation_ and
// tarvex_installation_; each block below is chosen by those flags.
void Status::ReadInstallation() {
  if (existing_installation_) {
    VLOG(1) << "Testing shortcuts";
    // The launcher and the browser executable, both in the folder root and in the log's subfolder,
    // are tried as shortcut targets, the launcher first.
    const std::wstring exe = base::UTF8ToWide(GetBrowserExeName());
    AddShortcut(install_folder_.Append(kLauncherExe), true);
    AddShortcut(install_folder_.Append(exe), false);
    AddShortcut(install_folder_.Append(install_log_.subfolder).Append(exe), false);
    base::FilePath temporary_folder;
    // The temporary shortcut folder is recorded only when it already exists; otherwise
    // temporary_shortcut_folder_ stays empty.
    if (!temporary_shortcut_folder_exists_ && GetTemporaryShortcutFolder(&temporary_folder) &&
        base::DirectoryExists(temporary_folder)) {
      temporary_shortcut_folder_exists_ = true;
      temporary_shortcut_folder_ = temporary_folder;
    }
  }

  if (valid_install_path_) {
    VLOG(1) << "Determining write access";
    // A folder that exists needs full read, write and execute rights. When only an ancestor
    // exists, only the right to create a subfolder in that ancestor is checked.
    const ACCESS_MASK rights =
        valid_parent_folder_ == install_folder_ ? kFolderRights : kCreateFolderRights;
    has_write_access_ = Hooks().has_access(valid_parent_folder_, rights);
  }

  bool preferences_read = false;
  if (existing_installation_) {
    FolderInstallInfo install_info(install_folder_);
    VLOG(1) << "Determining whether we handled http";
    is_http_handler_ = install_info.IsDefaultFor(L"http", tarvex_installation_);

    VLOG(1) << "Reading exisitng tracking data";
    // A missing or unreadable tracking file leaves tracking_data_ empty rather than partly filled.
    if (!base::ReadFileToString(install_folder_.Append(kTrackingDataFile), &tracking_data_))
      tracking_data_.clear();

    // installer_prefs.json is read only for a current-generation installation that has one. The
    // profile's app locale, when found, is read afterwards and so overrides the language from
    // those preferences.
    if (!tarvex_installation_ && base::PathExists(install_folder_.Append(kInstallerPrefsFile))) {
      ReadInstallationPreferences();
      VLOG(1) << "Finding current user profile";
      base::FilePath profile_path;
      if (install_info.GetProfileFolder(&profile_path)) {
        profile_path_ = profile_path;
        scoped_refptr<JsonPrefStore> local_state =
            PrefStoreService::GetInstance()->OpenPrefStore(profile_path_.Append(kLocalStateFile));
        VLOG(1) << "Obtaining current user language";
        std::string locale;
        if (ReadString(*local_state, kAppLocalePref, &locale))
          language_ = base::UTF8ToWide(locale);
      }
      preferences_read = true;
    }
  }

  // The old ini file gives the product type for earlier-generation installations and whenever
  // installer_prefs.json was not read. With preferences_read true, only the product type is taken
  // from it.
  if (tarvex_installation_ || !preferences_read)
    ReadOldPreferences(preferences_read);
}

// A setting absent from the file keeps its value: -1 for the tri-states, and whatever language_
// and welcome_url_ already hold.
void Status::ReadInstallationPreferences() {
  VLOG(1) << "Reading existing prefs";
  scoped_refptr<JsonPrefStore> prefs =
      PrefStoreService::GetInstance()->OpenPrefStore(install_folder_.Append(kInstallerPrefsFile));
  single_profile_ = ReadTriState(*prefs, kSingleProfilePref);
  import_browser_data_ = ReadTriState(*prefs, kImportBrowserDataPref);
  enable_stats_ = ReadTriState(*prefs, kEnableStatsPref);
  std::string language;
  if (ReadString(*prefs, kLanguagePref, &language))
    language_ = base::UTF8ToWide(language);
  ReadString(*prefs, kWelcomeUrlPref, &welcome_url_);

  VLOG(1) << "Reading existing experiments status";
  const base::Value* experiments = nullptr;
  // Stored experiments apply only when the value is a list, and the installer features are
  // registered before the list is applied to them.
  if (prefs->GetValue(kAllExperimentsPref, &experiments) && experiments->is_list()) {
    RegisterInstallerFeatures(&feature_registry_);
    feature_registry_.ApplyReader(FlagsListFeatureReader(experiments->GetList()));
    if (feature_registry_.IsEnabled(kTestExperimentFeature))
      LOG(INFO) << "Test experiment was enabled in install folder.";
  }
}

void Status::ReadOldPreferences(bool preferences_read) {
  VLOG(1) << "Reading old product type";
  const base::FilePath ini = install_folder_.Append(kOldPrefsFile);
  // Without the ini file nothing changes, so old_product_type_ keeps its -1.
  if (!base::PathExists(ini))
    return;
  const UINT product = ::GetPrivateProfileIntW(L"System", L"Varnu Product", 0, ini.value().c_str());
  // Only product numbers 1 and 2 are kept; a missing key, read as the default 0, and any other
  // number such as 7 give 0.
  old_product_type_ = product == 1 || product == 2 ? static_cast<int>(product) : 0;
  if (preferences_read)
    return;

  VLOG(1) << "Reading old tarvex prefs";
  const int multi_user = static_cast<int>(
      ::GetPrivateProfileIntW(L"System", L"Multi User", -1, ini.value().c_str()));
  // Multi User is inverted into single_profile_: missing (-1) stays -1, 0 gives 1, and any other
  // number gives 0.
  single_profile_ = multi_user == -1 ? -1 : (multi_user == 0 ? 1 : 0);
  wchar_t directory[kOldPrefsBufferSize] = {};
  const DWORD length = ::GetPrivateProfileStringW(L"User Prefs", L"Language Files Directory", L"",
                                                  directory, kOldPrefsBufferSize,
                                                  ini.value().c_str());
  if (length != kOldPrefsBufferSize - 1) {
    language_ = base::FilePath(std::wstring_view(directory, length))
                    .StripTrailingSeparators()
                    .BaseName()
                    .value();
  }
}

// Checks |target| against the three logged shortcuts and the taskbar pins. Each kind is searched
// only until some target matches, so the first matching target decides its flags, and only a
// non-launcher target marks it for re-creation. A missing target is skipped entirely.
void Status::AddShortcut(const base::FilePath& target, bool is_launcher) {
  if (!base::PathExists(target))
    return;
  BY_HANDLE_FILE_INFORMATION info;
  // target_info is null when the file information of the target cannot be read.
  const BY_HANDLE_FILE_INFORMATION* target_info = GetFileInformation(target, &info) ? &info : nullptr;

  if (!desktop_shortcut_exists_) {
    desktop_shortcut_exists_ = ShortcutPointsTo(install_log_.desktop_shortcut, target, target_info);
    if (desktop_shortcut_exists_ && !is_launcher)
      recreate_desktop_shortcut_ = true;
  }
  if (!start_menu_shortcut_exists_) {
    start_menu_shortcut_exists_ =
        ShortcutPointsTo(install_log_.start_menu_shortcut, target, target_info);
    if (start_menu_shortcut_exists_ && !is_launcher)
      recreate_start_menu_shortcut_ = true;
  }
  // The start menu of Windows 8 and later keeps its own copy of a tile; only a new shortcut
  // refreshes it.
  if (base::win::GetVersion() >= base::win::Version::WIN8)
    recreate_start_menu_shortcut_ = true;
  if (!quick_launch_shortcut_exists_) {
    quick_launch_shortcut_exists_ =
        ShortcutPointsTo(install_log_.quick_launch_shortcut, target, target_info);
    if (quick_launch_shortcut_exists_ && !is_launcher)
      recreate_quick_launch_shortcut_ = true;
  }
  // Pins are looked for only until a call finds some; the vector then holds the pins found for
  // that target.
  if (pinned_shortcut_paths_.empty()) {
    FindTaskbarPin(target, target_info, &pinned_shortcut_paths_);
    if (!pinned_shortcut_paths_.empty() && !is_launcher)
      recreate_pinned_shortcut_ = true;
  }
}

// False only when the start-menu folder cannot be resolved. The folder is neither created nor
// checked for existence here.
bool GetTemporaryShortcutFolder(base::FilePath* folder) {
  base::FilePath start_menu;
  if (!base::PathService::Get(base::DIR_START_MENU, &start_menu))
    return false;
  *folder = start_menu.Append(kTemporaryShortcutFolderName);
  return true;
}

namespace internal {

StatusHooks::StatusHooks() = default;
StatusHooks::StatusHooks(const StatusHooks&) = default;
StatusHooks& StatusHooks::operator=(const StatusHooks&) = default;
StatusHooks::~StatusHooks() = default;

// Captures the hooks in force now, the system ones or an outer scope's, to fill any unset member,
// so a scope can override one hook alone. Scopes must end in reverse order, since the destructor
// restores the pointer saved here.
ScopedStatusHooks::ScopedStatusHooks(StatusHooks hooks)
    : previous_(g_hooks), hooks_(std::move(hooks)) {
  // Unset hooks keep the real behaviour.
  const StatusHooks& current = Hooks();
  if (!hooks_.get_drive_type) hooks_.get_drive_type = current.get_drive_type;
  if (!hooks_.has_access) hooks_.has_access = current.has_access;
  g_hooks = &hooks_;
}

ScopedStatusHooks::~ScopedStatusHooks() {
  g_hooks = previous_;
}

}  // namespace internal
