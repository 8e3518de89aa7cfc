// The preference, component, protocol and finalisation steps of the installer: the installation's
// "installer_prefs.json", the install log of the earlier installation kept in "old_status", the
// package's component installers, the browser's registration for one protocol, and the end of a
// successful installation (its install log, the default browser, the autoupdate task, the firewall
// rule). Files that these steps replace are replaced through the Installer's transaction, so that a
// failure later in the run puts the old ones back.

#include <windows.h>

#include <shellapi.h>
#include <shlobj.h>

#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "base/base_paths.h"
#include "base/command_line.h"
#include "base/features/feature_definitions.h"
#include "base/features/feature_registry.h"
#include "base/files/file_util.h"
#include "base/json/json_writer.h"
#include "base/logging.h"
#include "base/path_service.h"
#include "base/process/launch.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/string_split.h"
#include "base/strings/string_util.h"
#include "base/strings/utf_string_conversions.h"
#include "base/values.h"
#include "base/win/scoped_handle.h"
#include "base/win/windows_version.h"
#include "components/prefs/json_pref_store.h"
#include "desktop/windows/installer/component_installer.h"
#include "desktop/windows/installer/firewall_rules.h"
#include "desktop/windows/installer/installer.h"
#include "desktop/windows/installer/installer_errors.h"
#include "desktop/windows/installer/installer_step_hooks.h"
#include "desktop/windows/installer/installer_switches.h"
#include "desktop/windows/installer/package_fetcher/signature_verifier.h"
#include "desktop/windows/installer/service/branding_config.h"
#include "desktop/windows/installer/service/install_info.h"
#include "desktop/windows/installer/service/install_info_impl.h"
#include "desktop/windows/installer/service/install_log_validation.h"
#include "desktop/windows/installer/service/install_log_writer.h"
#include "desktop/windows/installer/service/pref_store_service.h"
#include "desktop/windows/installer/service/product_info.h"
#include "desktop/windows/installer/service/system_utils.h"
#include "desktop/windows/installer/service/task_scheduler.h"
#include "desktop/windows/installer/service/transactions/change_reg_value_operation.h"
#include "desktop/windows/installer/service/transactions/create_folder_operation.h"
#include "desktop/windows/installer/service/transactions/file_operation_util.h"
#include "desktop/windows/installer/service/transactions/move_file_operation.h"
#include "desktop/windows/installer/service/transactions/replace_file_operation.h"
#include "desktop/windows/installer/service/transactions/staged_file_write.h"
#include "desktop/windows/installer/settings.h"
#include "desktop/windows/installer/status.h"
#include "desktop/windows/installer/system_facts.h"
#include "desktop/windows/rc_l10n_handler/localized_strings.h"

namespace {

namespace switches = installer::switches;
using Flag = SettingsFlag;

constexpr wchar_t kInstallerPrefsName[] = L"installer_prefs.json";
constexpr wchar_t kPrefsIncludeName[] = L"installer_prefs_include.json";
constexpr wchar_t kOldStatusFolderName[] = L"old_status";
constexpr wchar_t kLauncherName[] = L"launcher.exe";

// The keys of "installer_prefs.json".
constexpr char kWelcomeUrlPref[] = "welcome-url";
constexpr char kSingleProfilePref[] = "single_profile";
constexpr char kProfilePathPref[] = "profile_path";
constexpr char kLanguagePref[] = "language";
constexpr char kInstallerIdPref[] = "installer_id";
constexpr char kExperimentsPref[] = "installer-experiments";
constexpr char kAllExperimentsPref[] = "all-installer-experiments";
constexpr char kTempFolderPref[] = "temp_folder";
constexpr char kAutoupdatePref[] = "autoupdate";
constexpr char kImportBrowserDataPref[] = "import_browser_data";
constexpr char kEnableStatsPref[] = "enable_stats";
constexpr char kTaskErrorCountPref[] = "au_task_error_count";

// The autoupdate task.
constexpr char kScheduledAutoupdateSwitch[] = "scheduledautoupdate";
constexpr char kFirstRunParameter[] = "$(Arg0)";
constexpr wchar_t kAutoupdateTaskPrefix[] = L"Autoupdate ";
constexpr int kAutoupdateTimeLimitSeconds = 3600;
constexpr unsigned kAutoupdateTaskDescriptionId = 37052;

constexpr wchar_t kClientsKey[] = L"SOFTWARE\\Clients\\StartMenuInternet\\";
constexpr wchar_t kUrlAssociationsKey[] = L"\\Capabilities\\URLAssociations";
constexpr wchar_t kAssociationsChanged[] = L"Software\\Clients\\StartMenuInternet";

const char* OneOrZero(bool value) {
  return value ? "1" : "0";
}

// A feature's state as the installation's preferences keep it: "name@1" when on, "name@2" when off.
std::string FormatExperimentEntry(const std::string& name, bool on) {
  return name + "@" + (on ? "1" : "2");
}

// The preferences of |path| as this process's stores see them; false when the file exists but
// cannot be read, which must then stay as it is.
bool ReadPrefsForChange(const base::FilePath& path, base::Value::Dict* prefs) {
  scoped_refptr<JsonPrefStore> store = PrefStoreService::GetInstance()->OpenPrefStore(path);
  if (store->ReadOnly())
    return false;
  *prefs = store->GetValues();
  return true;
}

bool WritePrefs(Transaction* transaction, const base::FilePath& path,
                const base::Value::Dict& prefs) {
  std::string json;
  if (!base::JSONWriter::WriteWithOptions(base::Value(prefs.Clone()),
                                          base::JSONWriter::OPTIONS_PRETTY_PRINT, &json)) {
    return false;
  }
  return ReplaceFileInTransaction(transaction, path, [&json](const base::FilePath& staging) {
    return base::WriteFile(staging, json);
  });
}

// One item of the "components" switch.
struct ComponentItem {
  std::string name;
  std::wstring folder;
};

// "name:folder" items separated by '|', white space around items and parts dropped. An item
// without a folder, or whose name or folder could lead outside its place, is logged and left out.
std::vector<ComponentItem> ParseComponents(const std::wstring& value) {
  std::vector<ComponentItem> items;
  for (const std::wstring& item :
       base::SplitString(value, L"|", base::TRIM_WHITESPACE, base::SPLIT_WANT_NONEMPTY)) {
    const size_t colon = item.find(L':');
    if (colon == std::wstring::npos) {
      LOG(ERROR) << "Component without a folder: " << item;
      continue;
    }
    const std::wstring name(base::TrimWhitespace(std::wstring_view(item).substr(0, colon),
                                                 base::TRIM_ALL));
    const std::wstring folder(base::TrimWhitespace(std::wstring_view(item).substr(colon + 1),
                                                   base::TRIM_ALL));
    // The name becomes a folder of the install folder and part of a program's name.
    if (!IsContainedRelativePath(name) || name.find_first_of(L"\\/") != std::wstring::npos ||
        !IsContainedRelativePath(folder)) {
      LOG(ERROR) << "Invalid component: " << item;
      continue;
    }
    items.push_back({base::WideToUTF8(name), folder});
  }
  return items;
}

// Takes away the folder of a component that this run installed, when a later failure undoes the
// run: the folder did not exist before the component's installer ran.
class ComponentFolderUndo : public Operation {
 public:
  explicit ComponentFolderUndo(const base::FilePath& folder) : folder_(folder) {}
  bool Execute(Transaction*) override { return true; }
  void Rollback() override {
    if (!base::DeletePathRecursively(folder_))
      LOG(ERROR) << "Cannot remove the component folder " << folder_;
  }

 private:
  const base::FilePath folder_;
};

ScheduledTask MakeAutoupdateTask(const base::FilePath& install_folder, const std::string& app_id,
                                 bool all_users) {
  ScheduledTask task;
  task.command_line = base::CommandLine(install_folder.Append(kLauncherName));
  task.command_line.AppendSwitch(kScheduledAutoupdateSwitch);
  task.command_line.AppendArg(kFirstRunParameter);
  task.name_suffix = kAutoupdateTaskPrefix + base::UTF8ToWide(app_id);
  task.description = rc_l10n::GetLocalizedString(kAutoupdateTaskDescriptionId);
  task.all_users = all_users;
  task.execution_time_limit_seconds = kAutoupdateTimeLimitSeconds;
  const bool scheduled = BrandingConfig::ShouldScheduleAutoupdateTask();
  task.schedule_kind = scheduled ? ScheduleKind::kDaily : ScheduleKind::kNoTimeTrigger;
  task.logon_trigger = scheduled;
  task.run_only_if_network_available = true;
  return task;
}

}  // namespace

void Installer::WriteInstallerPrefs() {
  const base::FilePath path = install_folder().Append(kInstallerPrefsName);
  LOG(INFO) << "Writing installer prefs to" << path;
  // The first replacement of the file in this run: no backup of this run's has that name yet.
  RemoveReplacementLeftovers(path);
  base::Value::Dict prefs;
  if (!ReadPrefsForChange(path, &prefs)) {
    LOG(ERROR) << "The installer prefs " << path << " cannot be read; they are left as they are";
    ScheduleNextStep();
    return;
  }
  // The protocol-handler registration runs from the installation; its folder holds the program.
  base::FilePath package_folder = package_folder_;
  if (package_folder.empty())
    base::PathService::Get(base::DIR_EXE, &package_folder);
  scoped_refptr<JsonPrefStore> include =
      PrefStoreService::GetInstance()->OpenPrefStore(package_folder.Append(kPrefsIncludeName));

  const base::Value* welcome_url = nullptr;
  if (include->GetValue(kWelcomeUrlPref, &welcome_url) && welcome_url->is_string()) {
    LOG(INFO) << "Writing welcome page url pref";
    prefs.SetByDottedPath(kWelcomeUrlPref, welcome_url->Clone());
  }
  prefs.SetByDottedPath(kSingleProfilePref, base::Value(settings().GetFlag(Flag::SINGLE_PROFILE)));
  if (!settings().profile_folder().empty()) {
    LOG(INFO) << "Writing profile folder pref";
    prefs.SetByDottedPath(kProfilePathPref,
                          base::Value(base::WideToUTF8(settings().profile_folder().value())));
  }
  if (!settings().language().empty()) {
    LOG(INFO) << "Writing install language pref";
    prefs.SetByDottedPath(kLanguagePref, base::Value(base::WideToUTF8(settings().language())));
  }
  if (!settings().niuid().empty()) {
    LOG(INFO) << "Writing NIUID";
    prefs.SetByDottedPath(kInstallerIdPref, base::Value(settings().niuid()));
  }
  base::Value::List changed_experiments;
  base::Value::List all_experiments;
  size_t count = 0;
  const FeatureDefinition* features = GetInstallerFeatureDefinitions(&count);
  for (size_t i = 0; i < count; ++i) {
    const bool on = IsFeatureEnabled(features[i].name);
    const std::string entry = FormatExperimentEntry(features[i].name, on);
    if (on != IsFeatureOnByDefault(features[i]))
      changed_experiments.Append(entry);
    all_experiments.Append(entry);
  }
  prefs.SetByDottedPath(kExperimentsPref, base::Value(std::move(changed_experiments)));
  prefs.SetByDottedPath(kAllExperimentsPref, base::Value(std::move(all_experiments)));
  if (HasSwitch(switches::kTempFolder)) {
    LOG(INFO) << "Writing temp folder pref";
    prefs.SetByDottedPath(kTempFolderPref,
                          base::Value(base::WideToUTF8(base::CommandLine::ForCurrentProcess()
                                                           ->GetSwitchValueNative(
                                                               switches::kTempFolder))));
  }
  LOG(INFO) << "Writing autoupdate pref";
  prefs.SetByDottedPath(kAutoupdatePref, base::Value(settings().GetFlag(Flag::AUTOUPDATE)));
  if (!settings().GetFlag(Flag::AUTOUPDATE)) {
    LOG(INFO) << "Writing import browser data and enables stats prefs.";
    prefs.SetByDottedPath(kImportBrowserDataPref,
                          base::Value(settings().GetFlag(Flag::IMPORT_BROWSER_DATA)));
    prefs.SetByDottedPath(kEnableStatsPref,
                          base::Value(settings().GetFlag(Flag::ENABLE_VARNU_STATS)));
  }
  if (!WritePrefs(&transaction_, path, prefs))
    LOG(ERROR) << "Could not write the installer prefs " << path;
  ScheduleNextStep();
}

void Installer::PreserveOldStatus() {
  LOG(INFO) << "Preserving previous installer status.";
  base::FilePath old_log = install_folder().Append(Status::kInstallLogName);
  const bool earlier_generation = !base::PathExists(old_log);
  if (earlier_generation)
    old_log = install_folder().Append(Status::kTarvexInstallLogName);
  if (!base::PathExists(old_log)) {
    LOG(WARNING) << "No previous status file found.";
    ScheduleNextStep();
    return;
  }
  const base::FilePath folder = install_folder().Append(kOldStatusFolderName);
  if (!base::DirectoryExists(folder)) {
    LOG(INFO) << "Creating folder for ald status files.";
    if (!transaction_.Execute(MakeFolderCreation(folder))) {
      ScheduleNextStep();
      return;
    }
  }
  // A log kept from an earlier run in the same second keeps its place: it names files that a later
  // upgrade still has to remove.
  long long seconds = static_cast<long long>(std::time(nullptr));
  base::FilePath target;
  do {
    target = folder.Append(std::wstring(Status::kInstallLogName) + L"." +
                           base::NumberToWString(seconds++));
  } while (base::PathExists(target));
  // The folder that this log names stays until the next upgrade or the uninstallation removes it,
  // also when it holds the version just installed again: the launcher falls back to it.
  if (!earlier_generation) {
    // Kept in place until the last step replaces it in one step: a run that ends before (killed
    // while a component installer runs, say) leaves the installation with its log. The copy is
    // made under a side name of the log (which the next run that writes the log removes when the
    // copy was cut) and renamed in whole: a cut copy under a kept log's name would stay for good.
    LOG(INFO) << "Copying old status file.";
    if (!CopyToOldStatus(old_log, target))
      LOG(ERROR) << "Could not keep " << old_log << " as " << target;
  } else {
    LOG(INFO) << "Moving old status file.";
    transaction_.Execute(std::make_unique<FileMove>(old_log, target));
  }
  ScheduleNextStep();
}

bool Installer::CopyToOldStatus(const base::FilePath& log, const base::FilePath& target) {
  const base::FilePath staging = MakeStagingPath(log);
  bool read_only = false;
  const bool kept = ::CopyFileW(log.value().c_str(), staging.value().c_str(), TRUE) &&
                    ClearReadOnly(staging, &read_only) &&
                    transaction_.Execute(std::make_unique<FileReplacement>(staging, target));
  // Once renamed in, the staging name is gone.
  if (!kept)
    base::DeleteFile(staging);
  return kept;
}

void Installer::InstallComponents() {
  LOG(INFO) << "Installing Components";
  const bool upgrade = settings().operation() == Settings::Operation::UPGRADE;
  if (upgrade)
    install_log_.components = status().install_log().components;
  if (!HasSwitch(switches::kComponents)) {
    ScheduleNextStep();
    return;
  }
  const std::wstring value =
      base::CommandLine::ForCurrentProcess()->GetSwitchValueNative(switches::kComponents);
  LOG(INFO) << "Components present : " << value;
  const base::FilePath components_root = package_folder_.DirName();
  for (const ComponentItem& item : ParseComponents(value)) {
    LOG(INFO) << "Processing component " << item.name << ":" << item.folder;
    const base::FilePath component_folder = install_folder().Append(base::UTF8ToWide(item.name));
    const base::FilePath program =
        ComponentInstallerPath(components_root.Append(item.folder), item.name);
    if (!base::PathExists(program)) {
      LOG(ERROR) << "Component installer does not exist " << program;
      continue;
    }
    base::win::ScopedHandle held;
    if (!HoldAndCheckComponentInstaller(program, &held))
      continue;

    base::CommandLine command_line(program);
    command_line.AppendSwitchPath(switches::kInstallFolder, component_folder);
    command_line.AppendSwitchASCII(switches::kCopyOnly,
                                   OneOrZero(settings().GetFlag(Flag::COPY_ONLY)));
    command_line.AppendSwitchASCII(switches::kAllUsers,
                                   OneOrZero(settings().GetFlag(Flag::ALL_USERS_FLAG)));
    const bool folder_existed = base::PathExists(component_folder);
    LOG(INFO) << "Running component installer";
    base::Process process = base::LaunchProcess(command_line, base::LaunchOptions());
    held.Close();
    int exit_code = -1;
    if (!process.IsValid() || !process.WaitForExit(&exit_code))
      LOG(ERROR) << "Could not run the component installer " << program;
    LOG(INFO) << "Component installer returned " << exit_code;
    if (!folder_existed && base::PathExists(component_folder))
      transaction_.Execute(std::make_unique<ComponentFolderUndo>(component_folder));
    if (exit_code != 0)
      continue;
    bool listed = false;
    for (const InstallLogComponent& component : install_log_.components)
      listed = listed || component.name == item.name;
    if (!upgrade || !listed)
      install_log_.components.push_back({item.name, component_folder});
  }
  ScheduleNextStep();
}

void Installer::UninstallComponents() {
  for (const InstallLogComponent& component : status().install_log().components) {
    LOG(INFO) << "Uninstalling component " << component.name;
    const base::FilePath program = ComponentInstallerPath(component.path, component.name);
    if (!base::PathExists(program)) {
      LOG(ERROR) << "Component installer does not exist " << program;
      continue;
    }
    base::win::ScopedHandle held;
    if (!HoldAndCheckComponentInstaller(program, &held))
      continue;
    base::CommandLine command_line(program);
    command_line.AppendSwitch(switches::kUninstall);
    command_line.AppendSwitchASCII(switches::kCopyOnly,
                                   OneOrZero(settings().GetFlag(Flag::COPY_ONLY)));
    command_line.AppendSwitchASCII(switches::kAllUsers,
                                   OneOrZero(settings().GetFlag(Flag::ALL_USERS_FLAG)));
    if (!base::LaunchProcess(command_line, base::LaunchOptions()).IsValid())
      LOG(ERROR) << "Could not start the component uninstaller " << program;
  }
  ScheduleNextStep();
}

void Installer::RegisterProtocolHandler() {
  if (!status().existing_installation()) {
    ScheduleNextStep();
    return;
  }
  const std::wstring protocol = base::CommandLine::ForCurrentProcess()->GetSwitchValueNative(
      switches::kRegisterAsProtocolHandler);
  const std::wstring name =
      base::UTF8ToWide(ProductInfo::GetProductName() + ProductInfo::GetStreamName());
  const std::wstring key_path = kClientsKey + name + kUrlAssociationsKey;
  // Only a key that the installation registered is written: the log decides before anything is
  // opened or created.
  bool registered = false;
  for (const InstallLogRegistryKey& key : status().install_log().hklm_keys) {
    registered = registered ||
                 base::EqualsCaseInsensitiveASCII(base::UTF8ToWide(key.path), key_path);
  }
  if (registered && !protocol.empty()) {
    const std::wstring data = name;
    const bool written = transaction_.Execute(std::make_unique<RegValueChange>(
        HKEY_LOCAL_MACHINE, key_path, protocol, data.c_str(), REG_SZ,
        static_cast<uint32_t>((data.size() + 1) * sizeof(wchar_t)), 0));
    if (written)
      GetInstallInfo()->SetDefaultFor(protocol, false);
  }
  ScheduleNextStep();
}

void Installer::FinalizeInstallation() {
  LOG(INFO) << "Finalizing the installation";
  const base::FilePath log_path = install_folder().Append(Status::kInstallLogName);
  RemoveReplacementLeftovers(log_path);
  if (!ReplaceFileInTransaction(&transaction_, log_path, [this](const base::FilePath& staging) {
        return InstallLogWriter().WriteToFile(install_log_, staging);
      })) {
    LOG(ERROR) << ReportError(kErrorInstallationFailed, std::wstring(),
                              "Failed saving the installation status");
    return;
  }

  const bool copy_only = settings().GetFlag(Flag::COPY_ONLY);
  const bool all_users = settings().GetFlag(Flag::ALL_USERS_FLAG);
  if (settings().GetFlag(Flag::DEFAULT_BROWSER) && !copy_only &&
      (base::win::GetVersion() < base::win::Version::WIN10 ||
       (!HasSwitch(switches::kParentPid) && !settings().GetFlag(Flag::SILENT) &&
        !status().is_http_handler()))) {
    FolderInstallInfo install_info(install_folder(), install_log_);
    if (all_users) {
      LOG(INFO) << "Storing old default browser settings for all users";
      install_info.SavePreviousDefaultBrowser(true);
      install_info.MakeDefaultBrowser(true);
    }
    LOG(INFO) << "Storing old default browser settings for current users";
    install_info.SavePreviousDefaultBrowser(false);
    install_info.MakeDefaultBrowser(false);
  }

  ::SendNotifyMessageW(HWND_BROADCAST, WM_WININICHANGE, 0,
                       reinterpret_cast<LPARAM>(kAssociationsChanged));
  ::SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);

  // The Undo event is held exactly when the folder-permission process gave this run its access: a
  // user without rights to the folder gets no task that runs from it.
  if (!copy_only && (all_users || !undo_event_.is_valid())) {
    LOG(INFO) << "Creating scheduled task";
    std::unique_ptr<TaskScheduler> scheduler = GetInstallerStepHooks().create_task_scheduler();
    if (!scheduler || !scheduler->Init()) {
      LOG(ERROR) << "Could not initialize task scheduler";
    } else {
      scheduler->DeleteStaleTasks();
      if (!scheduler->CreateTask(
              MakeAutoupdateTask(install_folder(), install_log_.app_id, all_users))) {
        LOG(ERROR) << "Could not create scheduled task";
      } else {
        const base::FilePath prefs_path = install_folder().Append(kInstallerPrefsName);
        base::Value::Dict prefs;
        const base::Value* count = nullptr;
        if (ReadPrefsForChange(prefs_path, &prefs) &&
            (count = prefs.FindByDottedPath(kTaskErrorCountPref)) && count->is_int() &&
            count->GetInt() > 0) {
          const int lowered = count->GetInt() - 1;
          prefs.SetByDottedPath(kTaskErrorCountPref, base::Value(lowered));
          WritePrefs(&transaction_, prefs_path, prefs);
          LOG(INFO) << "Setting autoupdate task error counter to : " << lowered;
        }
      }
    }
  }

  if (GetSystemFacts().is_user_admin(false)) {
    ConfigureFirewallRules(install_folder()
                               .Append(install_log_.subfolder)
                               .Append(base::UTF8ToWide(GetBrowserExeName())),
                           false);
  }

  FinalizeSuccessfulInstallation();
  // No step message of its own: with an empty root files list the messages would pass the total
  // that was announced. The run may have been ended meanwhile.
  if (running_)
    InstallationSucceeded();
}
