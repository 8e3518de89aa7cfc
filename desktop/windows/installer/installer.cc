/*
 * Runs one installer operation (install, upgrade, uninstall or protocol handler registration) as a
 * list of steps, each posted to the task runner of the thread that built the Installer. Run only
 * posts PrepareSteps. PrepareSteps checks the settings, opens and watches the interrupted event,
 * and settles write access and elevation in PrepareAccess. It then reads the file lists, builds
 * the step list, reports the step total and schedules the first step. Folder creation and file
 * deletion go through transaction_. Any error goes through ReportError and Cancel, which roll the
 * transaction back and invalidate the weak pointers, so posted steps and retries no longer run.
 * settings_ is borrowed from Run until Reset clears it.
 */
#include "desktop/windows/installer/installer.h"

#include <ctime>
#include <memory>
#include <utility>

#include "base/base_paths.h"
#include "base/command_line.h"
#include "base/features/command_line_feature_reader.h"
#include "base/features/feature_registry.h"
#include "base/features/flags_list_feature_reader.h"
#include "base/files/file_util.h"
#include "base/functional/bind.h"
#include "base/location.h"
#include "base/logging.h"
#include "base/path_service.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/string_split.h"
#include "base/strings/utf_string_conversions.h"
#include "components/prefs/json_pref_store.h"
#include "desktop/windows/installer/installer_errors.h"
#include "desktop/windows/installer/installer_object_names.h"
#include "desktop/windows/installer/installer_reg_ops.h"
#include "desktop/windows/installer/installer_switches.h"
#include "desktop/windows/installer/service/branding_config.h"
#include "desktop/windows/installer/service/install_log_validation.h"
#include "desktop/windows/installer/service/path_utils.h"
#include "desktop/windows/installer/service/pref_store_service.h"
#include "desktop/windows/installer/service/product_info.h"
#include "desktop/windows/installer/service/reg_op_converter.h"
#include "desktop/windows/installer/service/system_utils.h"
#include "desktop/windows/installer/service/transactions/create_folder_operation.h"
#include "desktop/windows/installer/service/transactions/delete_file_operation.h"
#include "desktop/windows/installer/settings.h"
#include "desktop/windows/installer/status.h"
#include "desktop/windows/installer/system_facts.h"

namespace {

namespace switches = installer::switches;
using Flag = SettingsFlag;
using SettingsOperation = Settings::Operation;

// Read from the package folder by ReadFileList. The root files list may be missing; the files list
// may not.
constexpr wchar_t kFilesListName[] = L"files_list";
constexpr wchar_t kRootFilesListName[] = L"root_files_list";
// Kept in the install folder; on upgrade its experiments list is applied to the feature registry
// again.
constexpr wchar_t kInstallerPrefsName[] = L"installer_prefs.json";
constexpr char kExperimentsPref[] = "installer-experiments";
constexpr char kTestExperimentFeature[] = "installer-experiment-test";
// What a user needs of the install folder to install there.
constexpr ACCESS_MASK kFolderRights = FILE_GENERIC_READ | FILE_GENERIC_WRITE | FILE_GENERIC_EXECUTE;
// Default delay for PostRetry, copied into retry_delay_ by the constructor.
constexpr base::TimeDelta kRetryDelay = base::TimeDelta::FromMilliseconds(1000);

// Falls back to a command line with no program that is never deleted, so HasSwitch and switch
// values still work when no process command line exists.
const base::CommandLine& CurrentCommandLine() {
  if (const base::CommandLine* command_line = base::CommandLine::ForCurrentProcess())
    return *command_line;
  static const base::CommandLine* const kEmpty =
      new base::CommandLine(base::CommandLine::NO_PROGRAM);
  return *kEmpty;
}

// The same path, the drive letter compared without regard to case.
bool IsSamePathButDriveCase(const base::FilePath& a, const base::FilePath& b) {
  const std::wstring& x = a.value();
  const std::wstring& y = b.value();
  if (x.size() != y.size())
    return false;
  for (size_t i = 0; i < x.size(); ++i) {
    // Only the first character of a path whose second character is ':' is folded. OR-ing 0x20
    // lowers ASCII letters, so 'C' (0x43) and 'c' (0x63) compare equal; every other character must
    // match exactly, and the sizes must be equal first.
    const bool drive_letter = i == 0 && x.size() >= 2 && x[1] == L':';
    if (drive_letter ? (x[i] | 0x20) != (y[i] | 0x20) : x[i] != y[i])
      return false;
  }
  return true;
}

}  // namespace

// Every step, retry and Run's PrepareSteps is posted to this runner, so all of them run on the
// constructing thread.
Installer::Installer()
    : task_runner_(base::SingleThreadTaskRunner::GetCurrentDefault()), retry_delay_(kRetryDelay) {}

// A running operation is cancelled so its transaction rolls back and observers hear of the
// termination before the watchers stop.
Installer::~Installer() {
  if (running_)
    Cancel();
  interrupted_watcher_.StopWatching();
  package_ready_watcher_.StopWatching();
}

void Installer::AddObserver(InstallerObserver* observer) {
  observers_.AddObserver(observer);
}

void Installer::RemoveObserver(InstallerObserver* observer) {
  observers_.RemoveObserver(observer);
}

// Refuses a second call (run_called_ is never cleared), an installer still holding settings, or
// settings whose status is pending. The settings are frozen and borrowed, not owned; they must
// outlive the operation. The work starts later in PrepareSteps through a weak pointer, so a Reset
// before then drops it.
void Installer::Run(Settings* settings) {
  LOG(INFO) << "Beginning installation";
  if (run_called_ || settings_ || settings->status_pending()) {
    LOG(ERROR) << "The installer cannot start: it ran before, or the settings are not ready";
    return;
  }
  run_called_ = true;
  settings->SetUnchangeable();
  settings_ = settings;
  succeeded_ = false;
  task_runner_->PostTask(base::Location("Run", __FILE__, __LINE__),
                         base::BindOnce(&Installer::PrepareSteps, weak()));
}

// Dereferences settings_, so this is valid only between Run and Reset; ResolveVariable checks
// settings_ before using it.
const Status& Installer::status() const {
  return settings_->GetStatus();
}

const base::FilePath& Installer::install_folder() const {
  return status().install_folder();
}

// The subfolder comes from PrepareFiles on install and upgrade.
base::FilePath Installer::installation_folder() const {
  return install_folder().Append(install_log_.subfolder);
}

bool Installer::HasSwitch(const char* name) const {
  return CurrentCommandLine().HasSwitch(name);
}

// Order matters here. The operation is checked before any system state is touched. Post-elevation
// tasks end the run before any event is opened. PrepareAccess runs before observers hear
// OnStarted. The install log is filled before the step list is built.
void Installer::PrepareSteps() {
  running_ = true;
  const SettingsOperation operation = settings().operation();

  // Protocol handler registration skips every check below, including the package folder, the
  // interrupted event and PrepareAccess.
  if (operation == SettingsOperation::REGISTER_PROTOCOL_HANDLER) {
    AddOperationSteps();
    next_step_ = 0;
    ScheduleNextStep();
    return;
  }
  // Autoupdate is accepted only for an upgrade or a tarvex installation.
  if (operation != SettingsOperation::UPGRADE && !status().tarvex_installation() &&
      settings().GetFlag(Flag::AUTOUPDATE)) {
    LOG(ERROR) << ReportError(kErrorInstallationFailed, std::wstring(),
                              "Settings operation invalid for autoupdate");
    return;
  }
  if (operation == SettingsOperation::NONE) {
    LOG(ERROR) << ReportError(kErrorInvalidLocation, std::wstring(), "Settings operation invalid");
    return;
  }
  if (!base::PathService::Get(base::DIR_EXE, &package_folder_)) {
    LOG(ERROR) << ReportError(kErrorInstallationFailed, std::wstring(),
                              "Failed getting our own path");
    return;
  }
  // The elevated instance runs only the post-elevation tasks and reports success without building
  // a step list.
  if (HasSwitch(switches::kPostElevatedInstallTasks)) {
    LOG(INFO) << "Post elevation installation tasks only";
    RunPostElevationTasks();
    InstallationSucceeded();
    return;
  }

  const std::wstring interrupted_name = GetInstallationInterruptedEventName(install_folder());
  // The event is opened by a name derived from the install folder, not created, so another process
  // must already have created it; otherwise the run ends with an error.
  interrupted_event_.Set(::OpenEventW(SYNCHRONIZE, FALSE, interrupted_name.c_str()));
  if (!interrupted_event_.is_valid()) {
    LOG(ERROR) << ReportError(kErrorInstallationFailed, std::wstring(),
                              "Failed to open a handle to the installation interrupted event");
    return;
  }
  // Watched once: a signal reaches OnObjectSignaled, which cancels a running operation.
  if (!interrupted_watcher_.StartWatchingOnce(interrupted_event_.get(), this)) {
    LOG(ERROR) << ReportError(kErrorInstallationFailed, std::wstring(),
                              "Failed to watch the installation interrupted event");
    return;
  }
  if (HasSwitch(switches::kParentPid)) {
    unsigned pid = 0;
    // A value that does not parse leaves second_process_id_ unchanged.
    if (base::StringToUint(CurrentCommandLine().GetSwitchValueNative(switches::kParentPid), &pid))
      second_process_id_ = pid;
  }

  if (!PrepareAccess())
    return;

  for (InstallerObserver& observer : observers_)
    observer.OnStarted();
  // An observer may have cancelled in OnStarted.
  if (!running_)
    return;

  if (HasSwitch(switches::kWaitForPackage)) {
    LOG(INFO) << "Need to wait for package";
    // WaitForPackage takes over; any signalled object other than the interrupted event leads to
    // OnPackageReady.
    WaitForPackage(false);
    return;
  }

  install_log_.copy_only = settings().GetFlag(Flag::COPY_ONLY);
  install_log_.all_users = settings().GetFlag(Flag::ALL_USERS_FLAG);
  install_log_.install_path = install_folder();
  install_log_.version = ProductInfo::GetVersion();
  const std::string& old_app_id = status().install_log().app_id;
  // An upgrade keeps the installation's app id; anything else, including an upgrade whose log has
  // no app id, gets the current time_t in seconds as decimal text.
  if (operation == SettingsOperation::UPGRADE && !old_app_id.empty()) {
    install_log_.app_id = old_app_id;
  } else {
    install_log_.app_id = std::to_string(static_cast<long long>(std::time(nullptr)));
    LOG(INFO) << "AppId for new installation: " << install_log_.app_id;
  }

  if (operation != SettingsOperation::UNINSTALL) {
    if (!PrepareFiles())
      return;
  } else {
    // Whatever the log says, nothing outside the install folder is deleted.
    const std::wstring& subfolder = status().install_log().subfolder;
    if (!IsValidSubfolder(subfolder)) {
      LOG(ERROR) << ReportError(kErrorUninstallationFailed, std::wstring(),
                                "Invalid installation subfolder in the install log");
      return;
    }
    const std::wstring exe_name = base::UTF8ToWide(GetBrowserExeName());
    const base::FilePath browser_exe =
        install_folder().Append(subfolder).Append(exe_name);
    // The browser executable is deleted through the transaction; if the deletion fails, the
    // executable is taken to be in use and the uninstall stops.
    if (!transaction_.Execute(MakeFileDeletion(browser_exe, true, install_folder()))) {
      LOG(ERROR) << ReportError(kErrorBrowserRunning, std::wstring(),
                                "Can't uninstall when " + GetBrowserExeName() + " is in use");
      return;
    }
  }

  if (operation == SettingsOperation::UPGRADE) {
    // The experiments the installation was made with, under the switches of this run.
    scoped_refptr<JsonPrefStore> prefs = PrefStoreService::GetInstance()->OpenPrefStore(
        install_folder().Append(kInstallerPrefsName));
    const base::Value* experiments = nullptr;
    // When the pref is missing or not a list, the feature registry is left as it is and the
    // command line reader is not applied again.
    if (prefs->GetValue(kExperimentsPref, &experiments) && experiments->is_list()) {
      GetFeatureRegistry()->ApplyReader(FlagsListFeatureReader(experiments->GetList()));
      GetFeatureRegistry()->ApplyReader(CommandLineFeatureReader(CurrentCommandLine()));
    }
  }
  if (status().IsFeatureEnabled(kTestExperimentFeature) != IsFeatureEnabled(kTestExperimentFeature))
    LOG(INFO) << "Changing the status of the test experiment.";
  // The result is not checked; launcher_is_64bit_ holds whatever the call leaves in it.
  IsExecutable64Bit(install_folder().Append(L"launcher.exe"), &launcher_is_64bit_);

  AddOperationSteps();
  // Signed: an empty root files list takes one away.
  int extra = 0;
  if (operation != SettingsOperation::UNINSTALL) {
    // Worked example: an install list of 11 steps with 50 files and 3 root files gives extra = 49
    // + 2 = 51 and total = 11 + 51 + 1 = 63. With an empty root list, extra falls by one more.
    extra = (static_cast<int>(files_list_.size()) - 1) +
            (static_cast<int>(root_files_list_.size()) - 1);
  }
  const int total = static_cast<int>(steps_.size()) + extra + 1;
  for (InstallerObserver& observer : observers_)
    observer.OnTotalSteps(total);
  next_step_ = 0;
  ScheduleNextStep();
}

// Returns false after an error has been reported, or when an elevated instance did the work (then
// success has already been reported). The last install path is saved before write access is
// checked. The folder is created last, once access is settled.
bool Installer::PrepareAccess() {
  const SystemFacts& facts = GetSystemFacts();
  const bool all_users = settings().GetFlag(Flag::ALL_USERS_FLAG);
  const bool admin = facts.is_user_admin(false);
  bool can_write = true;

  // A silent run cannot show an elevation prompt, so an all-users installation by a non-admin
  // fails at once.
  if (all_users && settings().GetFlag(Flag::SILENT) && !admin) {
    LOG(ERROR) << ReportError(kErrorInstallationFailed, std::wstring(),
                              "Installation requires elevation, but cannot elevate when silent");
    return false;
  }
  // When the folder is not the status's valid parent (drive letter case ignored), and the run is
  // per user or by an admin, the status's write flag is trusted and the folder is created early.
  if (!IsSamePathButDriveCase(status().valid_parent_folder(), install_folder()) &&
      (!all_users || admin)) {
    LOG(INFO) << "Using write permissions from the status";
    can_write = status().has_write_access();
    if (can_write && !transaction_.Execute(MakeFolderCreation(install_folder()))) {
      LOG(ERROR) << ReportError(kErrorFolderNotCreated, install_folder().value(),
                                "Could not create installation folder");
      return false;
    }
  }

  const SettingsOperation operation = settings().operation();
  if (operation != SettingsOperation::UNINSTALL && !settings().GetFlag(Flag::COPY_ONLY) &&
      !settings().GetFlag(Flag::AUTOUPDATE)) {
    LOG(INFO) << "Saving last installation path.";
    ApplySingleRow(kSetLastInstallPathRegOp, "Could not convert kSetLastInstallPathRegOp",
                   "Could not write last installation path");
    // With x64 equal to 1, the legacy x64 value is deleted, so later reads fall through to the
    // value just written.
    if (settings().x64() == 1) {
      ApplySingleRow(kDeleteLastInstallPathX64RegOp,
                     "Could not convert kDeleteLastInstallPathX64RegOp",
                     "Could not delete legacy x64 last install path");
    }
  }

  // The flag is checked against the folder's actual rights.
  if (can_write)
    can_write = facts.has_file_access(install_folder(), kFolderRights);
  // Applies only when the flag is set and the status does not already report single_profile as 1.
  const bool single_profile =
      settings().GetFlag(Flag::SINGLE_PROFILE) && status().single_profile() != 1;
  if (operation == SettingsOperation::INSTALL && !can_write && single_profile) {
    LOG(ERROR) << ReportError(kErrorInsufficientPrivileges, std::wstring(),
                              "Single profile installations are only allowed to locations where "
                              "the user has write access");
    return false;
  }
  if (all_users && !admin) {
    LOG(INFO) << "All users is set but we have no admin privs -> elevate";
    // On success the elevated instance has done everything, and HandleElevationResult returns
    // false, which ends this run.
    if (!HandleElevationResult(RunElevated(), true, "Elevated installation failed.",
                               "Installer process did not complete successfully.",
                               "Error when setting up the installer process")) {
      return false;
    }
  }
  // The result of this grant is ignored.
  if (operation == SettingsOperation::INSTALL && admin && single_profile)
    facts.grant_file_access(install_folder(), GENERIC_ALL);
  LOG(INFO) << "Write privileges for install folder: " << (can_write ? 1 : 0);

  if (!can_write && !facts.grant_file_access(install_folder(), kFolderRights)) {
    if (admin) {
      LOG(ERROR) << ReportError(kErrorInsufficientPrivileges, std::wstring(),
                                "Could not obtain write permissions to installation folder");
      return false;
    }
    // A user who can elevate first tries an elevated instance; only a result unknown to
    // HandleElevationResult lets this run go on to the permission helper.
    if (facts.is_user_admin(true)) {
      LOG(INFO) << "Running elevated because of folder privileges";
      if (!HandleElevationResult(RunElevated(), true, "Elevated installation failed.",
                                 "Installer process did not complete successfully.",
                                 "Error when setting up the installer process")) {
        return false;
      }
    }
    LOG(INFO) << "Need temporary write permissions from administrative user";
    // The helper's rights are meant to be permanent for single-profile installations and when
    // components are installed.
    const bool permanent =
        settings().GetFlag(Flag::SINGLE_PROFILE) || HasSwitch(switches::kComponents);
    if (!HandleElevationResult(
            RunPermissionHelper(install_folder(), permanent), false,
            "Failed to elevate the process to give us write permissions to installation folder",
            "The process for giving us write permission to the installer folder didn't complete "
            "successfully",
            "Error when setting up the process to give us write permissions to installation "
            "folder")) {
      return false;
    }
    // The helper's success is checked again against the folder's rights.
    if (!facts.has_file_access(install_folder(), kFolderRights)) {
      LOG(ERROR) << ReportError(
          kErrorInsufficientPrivileges, std::wstring(),
          "No write access to installation folder after attempting to get it via elevated "
          "process");
      return false;
    }
  }

  if (!transaction_.Execute(MakeFolderCreation(install_folder()))) {
    LOG(ERROR) << ReportError(kErrorFolderNotCreated, install_folder().value(),
                              "Could not create installation folder");
    return false;
  }
  return true;
}

// Returns true when the run may continue. kElevationDone continues only after the permission
// helper; from an elevated instance it reports success and stops. The three failures report an
// error, which cancels the run. kElevationEnded stops without a report. Any other value continues.
bool Installer::HandleElevationResult(int result, bool elevated_instance,
                                      const char* not_started_message,
                                      const char* failed_message,
                                      const char* not_prepared_message) {
  switch (result) {
    case kElevationDone:
      if (elevated_instance) {
        // The elevated instance did the work.
        LOG(INFO) << "Succeeded elevated run";
        InstallationSucceeded();
        return false;
      }
      LOG(INFO) << "Temporary write permission obtained";
      return true;
    case kCannotElevate:
      LOG(ERROR) << ReportError(kErrorElevationFailed, std::wstring(), not_started_message);
      return false;
    case kElevatedProcessFailed:
      LOG(ERROR) << ReportError(kErrorInstallationFailed, std::wstring(), failed_message);
      return false;
    case kElevationNotPrepared:
      LOG(ERROR) << ReportError(kErrorInstallationFailed, std::wstring(), not_prepared_message);
      return false;
    case kElevationEnded:
      return false;
    default:
      return true;
  }
}

// The files list must be readable and non-empty. The root files list is optional: a read failure
// with an empty error is ignored, but an invalid name fails. The subfolder is the version, or the
// version plus "_0", "_1" and so on, whichever does not yet exist; with "100.0" present, "100.0_0"
// is tried next.
bool Installer::PrepareFiles() {
  LOG(INFO) << "Reading files list";
  std::string error;
  if (!ReadFileList(kFilesListName, &files_list_, &error)) {
    LOG(ERROR) << ReportError(kErrorInstallationFailed, std::wstring(),
                              error.empty() ? "Could not read files list" : error);
    return false;
  }
  if (files_list_.empty()) {
    LOG(ERROR) << ReportError(kErrorInstallationFailed, std::wstring(), "No files in files list");
    return false;
  }
  error.clear();
  if (ReadFileList(kRootFilesListName, &root_files_list_, &error)) {
    LOG(INFO) << "Read root files list";
  } else if (!error.empty()) {
    LOG(ERROR) << ReportError(kErrorInstallationFailed, std::wstring(), error);
    return false;
  }

  const std::wstring version = base::UTF8ToWide(ProductInfo::GetVersion());
  std::wstring subfolder = version;
  for (int n = 0; base::PathExists(install_folder().Append(subfolder)); ++n)
    subfolder = version + L"_" + base::NumberToWString(n);
  LOG(INFO) << "Installation subfolder " << subfolder;
  install_log_.subfolder = subfolder;
  if (!transaction_.Execute(MakeFolderCreation(install_folder().Append(subfolder)))) {
    LOG(ERROR) << ReportError(kErrorFolderNotCreated, subfolder,
                              "Creating installation subfolder failed");
    return false;
  }
  return true;
}

// Returns false with error left as it is when the file cannot be read. SplitString treats both
// '\r' and '\n' as separators and drops empty lines, so CRLF and LF lists read alike; spaces stay
// part of the name. One invalid name clears the whole list.
bool Installer::ReadFileList(const wchar_t* name, std::vector<base::FilePath>* list,
                             std::string* error) {
  list->clear();
  std::string text;
  if (!base::ReadFileToString(package_folder_.Append(name), &text))
    return false;
  for (const std::string& line :
       base::SplitString(text, "\r\n", base::KEEP_WHITESPACE, base::SPLIT_WANT_NONEMPTY)) {
    const std::wstring entry = base::UTF8ToWide(line);
    // Every name is joined to the package folder and to the install folder: it must stay below
    // both.
    if (!IsContainedRelativePath(entry)) {
      *error = "Invalid file name in " + base::WideToUTF8(name) + ": " + line;
      list->clear();
      return false;
    }
    list->emplace_back(entry);
  }
  return true;
}

// Converts one registry row against HKCU and runs it in the transaction. A conversion that
// succeeds but yields no operation does nothing. Both failures are only logged, so the caller goes
// on.
void Installer::ApplySingleRow(const RegOp& row, const char* conversion_failed,
                               const char* write_failed) {
  std::unique_ptr<::Operation> operation;
  if (!RegOpConverter(row, this).Convert(HKEY_CURRENT_USER, &operation)) {
    LOG(ERROR) << conversion_failed;
    return;
  }
  if (operation && !transaction_.Execute(std::move(operation)))
    LOG(ERROR) << write_failed;
}

// Each step is bound through a weak pointer, so steps already posted are dropped after Reset. The
// attempt-taking steps start with attempt 0. Protocol handler registration ends with
// InstallationSucceeded itself as its last step.
void Installer::AddOperationSteps() {
  auto step = [this](void (Installer::*member)()) {
    AddStep(base::BindRepeating(member, weak()));
  };
  auto step_with_attempt = [this](void (Installer::*member)(int)) {
    AddStep(base::BindRepeating(member, weak(), 0));
  };
  switch (settings().operation()) {
    case SettingsOperation::INSTALL:
      step(&Installer::CopyFilesStep);
      step(&Installer::CopyRootFilesStep);
      step_with_attempt(&Installer::CopyLauncher);
      step_with_attempt(&Installer::CopyTrackingData);
      step_with_attempt(&Installer::CopyPrefOverrides);
      step_with_attempt(&Installer::CopyInstallerHelper);
      step(&Installer::SetUpRegistry);
      step(&Installer::InstallShortcuts);
      step(&Installer::WriteInstallerPrefs);
      step(&Installer::InstallComponents);
      step(&Installer::FinalizeInstallation);
      break;
    case SettingsOperation::UPGRADE:
      step(&Installer::RemoveInstalledFiles);
      step(&Installer::CopyFilesStep);
      step(&Installer::RemoveOldRootFiles);
      step(&Installer::CopyRootFilesStep);
      step_with_attempt(&Installer::CopyLauncher);
      step_with_attempt(&Installer::CopyTrackingData);
      step_with_attempt(&Installer::CopyPrefOverrides);
      step_with_attempt(&Installer::CopyInstallerHelper);
      step(&Installer::CleanUpRegistry);
      step(&Installer::SetUpRegistry);
      step(&Installer::UpdateShortcuts);
      step(&Installer::WriteInstallerPrefs);
      step(&Installer::PreserveOldStatus);
      step(&Installer::InstallComponents);
      step(&Installer::FinalizeInstallation);
      break;
    case SettingsOperation::UNINSTALL:
      step(&Installer::CleanUpRegistry);
      step(&Installer::RemoveShortcuts);
      step(&Installer::FinalizeUninstallation);
      step(&Installer::RemoveInstalledFiles);
      step(&Installer::UninstallComponents);
      step(&Installer::CleanUpAfterUninstall);
      break;
    case SettingsOperation::REGISTER_PROTOCOL_HANDLER:
      step(&Installer::RegisterProtocolHandler);
      step(&Installer::WriteInstallerPrefs);
      step(&Installer::InstallationSucceeded);
      break;
    case SettingsOperation::NONE:
      break;
  }
}

void Installer::AddStep(base::RepeatingClosure step) {
  steps_.push_back(std::move(step));
}

// Posts the step at next_step_, advances the index and notifies observers before the step runs;
// each run of this method posts exactly one step.
void Installer::ScheduleNextStep() {
  // An observer may have cancelled meanwhile.
  if (!running_)
    return;
  // The last step of every list ends the operation instead.
  if (next_step_ >= steps_.size()) {
    LOG(ERROR) << "No step left to schedule";
    return;
  }
  base::RepeatingClosure step = steps_[next_step_];
  // A step chosen by step_breaks is replaced by BreakStep, which reports an error in its place.
  if (GetSystemFacts().step_breaks(next_step_))
    step = base::BindRepeating(&Installer::BreakStep, weak(), next_step_);
  task_runner_->PostTask(base::Location("ScheduleNextStep", __FILE__, __LINE__), std::move(step));
  ++next_step_;
  NotifyStep();
}

// ReportError cancels the run, so no later step runs.
void Installer::BreakStep(size_t position) {
  const int code = settings().operation() == SettingsOperation::UNINSTALL
                       ? kErrorUninstallationFailed
                       : kErrorInstallationFailed;
  LOG(ERROR) << ReportError(code, std::wstring(),
                            "Step " + std::to_string(position) + " broke on request");
}

void Installer::NotifyStep() {
  if (!running_)
    return;
  for (InstallerObserver& observer : observers_)
    observer.OnStep();
}

// Observers hear the error before Cancel resets the state, so settings() must not be used after
// this call. The message is returned so callers can pass it on to LOG.
std::string Installer::ReportError(int code, const std::wstring& path,
                                   const std::string& message) {
  for (InstallerObserver& observer : observers_)
    observer.OnError(code, path, message);
  Cancel();
  return message;
}

// Rollback comes before Reset, while the transaction still holds what this run did. Observers hear
// the termination last.
void Installer::Cancel() {
  LOG(INFO) << "Installation cancelled";
  transaction_.Rollback();
  Reset();
  for (InstallerObserver& observer : observers_)
    observer.OnInstallerTerminated(false);
}

// Signals the undo event when one is held, drops the borrowed settings and invalidates weak
// pointers, so no posted step or retry runs afterwards.
void Installer::Reset() {
  if (undo_event_.is_valid())
    ::SetEvent(undo_event_.get());
  settings_ = nullptr;
  uninstall_key_path_.clear();
  running_ = false;
  recording_ = false;
  weak_factory_.InvalidateWeakPtrs();
}

// succeeded_ is set before observers are notified, and the state is reset after.
void Installer::InstallationSucceeded() {
  LOG(INFO) << "Installation succeeded";
  succeeded_ = true;
  for (InstallerObserver& observer : observers_)
    observer.OnSuccess();
  Reset();
}

void Installer::OnObjectSignaled(HANDLE object) {
  if (object == interrupted_event_.get()) {
    // An operation that has ended keeps its outcome.
    if (!running_)
      return;
    LOG(INFO) << "Installation was interrupted";
    Cancel();
    return;
  }
  OnPackageReady();
}

// The step name becomes the function name of the posted task's location; the retry waits
// retry_delay_.
void Installer::PostRetry(const char* step_name, base::OnceClosure retry) {
  task_runner_->PostDelayedTask(base::Location(step_name, __FILE__, __LINE__), std::move(retry),
                                retry_delay_);
}

// Maps a variable name to its value; an unknown name comes back unchanged, so "Foo" resolves to
// "Foo". InstallFolder is empty without settings, and Uninstall is empty until set and again after
// Reset.
std::wstring Installer::ResolveVariable(const std::wstring& name) {
  if (name == L"InstallFolder")
    return settings_ ? install_folder().value() : std::wstring();
  if (name == L"Version")
    return base::UTF8ToWide(ProductInfo::GetVersion());
  if (name == L"Executable")
    return base::UTF8ToWide(GetBrowserExeName());
  if (name == L"Product")
    return base::UTF8ToWide(ProductInfo::GetProductName());
  if (name == L"Company")
    return base::UTF8ToWide(BrandingConfig::GetCompanyName());
  if (name == L"CompanyRegistryKey")
    return GetCompanyRegistryKey();
  if (name == L"Stream")
    return base::UTF8ToWide(ProductInfo::GetStreamName());
  if (name == L"Uninstall")
    return uninstall_key_path_;
  if (name == L"HelpURL")
    return base::UTF8ToWide(BrandingConfig::GetUrl("help"));
  if (name == L"CompanyURL")
    return base::UTF8ToWide(BrandingConfig::GetUrl("homepage"));
  if (name == L"DownloadsURL")
    return base::UTF8ToWide(BrandingConfig::GetUrl("download"));
  return name;
}

// Returns null unless recording. HKLM maps to the machine list; every other hive maps to the user
// list.
std::vector<InstallLogRegistryKey>* Installer::GetInstallLogList(HKEY hive) {
  if (!recording_)
    return nullptr;
  return hive == HKEY_LOCAL_MACHINE ? &install_log_.hklm_keys : &install_log_.hkcu_keys;
}
