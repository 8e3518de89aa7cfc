#ifndef DESKTOP_WINDOWS_INSTALLER_INSTALLER_H_
#define DESKTOP_WINDOWS_INSTALLER_INSTALLER_H_

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/files/file_path.h"
#include "base/functional/callback.h"
#include "base/memory/scoped_refptr.h"
#include "base/memory/weak_ptr.h"
#include "base/observer_list.h"
#include "base/task/single_thread_task_runner.h"
#include "base/time/time.h"
#include "base/win/object_watcher.h"
#include "base/win/scoped_handle.h"
#include "desktop/windows/installer/installer_observer.h"
#include "desktop/windows/installer/service/install_log.h"
#include "desktop/windows/installer/service/placeholder_resolver.h"
#include "desktop/windows/installer/service/reg_op.h"
#include "desktop/windows/installer/service/transactions/transaction.h"

class Settings;
class Status;
struct RegKeyNames;

// Carries out the operation of one run's Settings in the backend process: install, upgrade,
// uninstall or the protocol-handler registration. It first settles where it may write, creates the
// install folder and the installation subfolder and reads the package's file lists, then builds the
// operation's list of steps and runs them one at a time as tasks of the thread that created it.
// Every change goes through one transaction; the first failure reports an error to the observers
// and rolls everything back, the last step reports success. The changes are committed when the
// Installer is destroyed.
//
// Lives on one thread, which runs a task executor; every step, notification and watcher callback
// happens there.
class Installer : public base::win::ObjectWatcher::Delegate, public PlaceholderResolver {
 public:
  // Where the package's files are read from: the folder of the running program.
  Installer();
  Installer(const Installer&) = delete;
  Installer& operator=(const Installer&) = delete;
  // Cancels an operation that still runs (its changes are rolled back); otherwise commits.
  ~Installer() override;

  // The owner adds itself before Run.
  void AddObserver(InstallerObserver* observer);
  void RemoveObserver(InstallerObserver* observer);

  // Starts the operation of |settings|, whose Status must be in place. They are made unchangeable
  // and must outlive the operation. Called once.
  void Run(Settings* settings);
  // Rolls back what the operation did, ends it and tells the observers OnInstallerTerminated(false).
  // Steps and retries already queued never run.
  void Cancel();

  bool running() const { return running_; }
  bool succeeded() const { return succeeded_; }
  // The log of the new installation, as far as the steps have filled it.
  const InstallLog& install_log() const { return install_log_; }

  // base::win::ObjectWatcher::Delegate: the installation was interrupted, or the package is ready.
  void OnObjectSignaled(HANDLE object) override;

  // PlaceholderResolver, for the registry rows of the steps:
  std::wstring ResolveVariable(const std::wstring& name) override;
  std::vector<InstallLogRegistryKey>* GetInstallLogList(HKEY hive) override;

  // The pause before a failed copy is tried again.
  void SetRetryDelayForTesting(base::TimeDelta delay) { retry_delay_ = delay; }

 private:
  // What RunElevated and RunPermissionHelper report.
  enum ElevationResult {
    kElevationDone = 0,
    kCannotElevate = 1,
    kElevatedProcessFailed = 2,
    kElevationNotPrepared = 3,
    // The elevated instance did its work and the operation has ended, or goes on once the package
    // is ready: its outcome is reported there, never here.
    kElevationEnded = 4,
  };
  // The two lists of the package.
  enum FileListKind { kFilesList = 0, kRootFilesList = 1 };

  // Preparation (the first task of the operation).
  void PrepareSteps();
  // Settles elevation and write access and creates the install folder; false when the operation
  // ended on the way (an error, or an elevated instance that did the work).
  bool PrepareAccess();
  // Maps a result of RunElevated (|elevated_instance|) or RunPermissionHelper: false when the
  // operation ended.
  bool HandleElevationResult(int result, bool elevated_instance, const char* not_started_message,
                             const char* failed_message, const char* not_prepared_message);
  // Reads the package's file lists and creates the installation subfolder; false on an error.
  bool PrepareFiles();
  // Reads one list of relative names: false when it cannot be read or holds a name that is not a
  // plain relative path.
  bool ReadFileList(const wchar_t* name, std::vector<base::FilePath>* list, std::string* error);
  void ApplySingleRow(const RegOp& row, const char* conversion_failed, const char* write_failed);
  void AddOperationSteps();

  // The step machine.
  void AddStep(base::RepeatingClosure step);
  void ScheduleNextStep();
  // Stands for the step at |position| where the system facts say that it breaks.
  void BreakStep(size_t position);
  void NotifyStep();
  std::string ReportError(int code, const std::wstring& path, const std::string& message);
  void Reset();
  void InstallationSucceeded();
  const Settings& settings() const { return *settings_; }
  const Status& status() const;
  const base::FilePath& install_folder() const;
  base::FilePath installation_folder() const;
  bool HasSwitch(const char* name) const;
  base::WeakPtr<Installer> weak() { return weak_factory_.GetWeakPtr(); }
  void PostRetry(const char* step_name, base::OnceClosure retry);

  // File steps.
  void CopyFilesStep();
  void CopyRootFilesStep();
  void StepCopyFile(int kind, int index, int attempt);
  void CopyFile(int index, int attempt, const std::vector<base::FilePath>& list,
                base::OnceClosure retry, base::OnceClosure next,
                std::vector<base::FilePath>* log_list, int kind);
  void CopyLauncher(int attempt);
  void CopyTrackingData(int attempt);
  void CopyPrefOverrides(int attempt);
  void CopyInstallerHelper(int attempt);
  void RemoveInstalledFiles();
  // The folder of the version that |log| names; empty when it names none below the install folder.
  base::FilePath VersionFolderOf(const InstallLog& log) const;
  // Deletes the files of the version that |old_log| (kept at |status_file|) names, in a change set
  // of its own that the run's transaction takes over, and then |status_file|. Outside an
  // uninstallation a file that cannot go keeps the whole version and its log (false); during one
  // every file that can go goes, and the held ones are left to the clean-up batch file.
  bool RemoveOldVersion(const InstallLog& old_log, const base::FilePath& status_file,
                        bool uninstalling);
  void RemoveOldRootFiles();
  void RemoveMessageCenterShortcuts();

  // Registry steps.
  void SetUpRegistry();
  void CleanUpRegistry();
  bool ChooseUninstallKey(HKEY hive);
  void CleanUpRegistryKeys(HKEY hive, const std::vector<InstallLogRegistryKey>& keys,
                           const RegKeyNames& names);

  // Steps of the shortcut work.
  void InstallShortcuts();
  void UpdateShortcuts();
  void RemoveShortcuts();
  // Steps of the preferences, components and finalisation work.
  void WriteInstallerPrefs();
  void PreserveOldStatus();
  // Puts a copy of the install log |log| into "old_status" as |target|, whole or not at all, as a
  // change of the run's transaction.
  bool CopyToOldStatus(const base::FilePath& log, const base::FilePath& target);
  void InstallComponents();
  void UninstallComponents();
  void RegisterProtocolHandler();
  void FinalizeInstallation();
  // Steps of the uninstall clean-up.
  void FinalizeUninstallation();
  void CleanUpAfterUninstall();

  // Elevation, the folder-permission process and the wait for the package.
  bool CanElevate() const;
  int RunElevated();
  int RunPermissionHelper(const base::FilePath& folder, bool permanent);
  void RunPostElevationTasks();
  void WaitForPackage(bool post_elevated);
  void OnPackageReady();
  void FinalizeSuccessfulInstallation();

  const scoped_refptr<base::SingleThreadTaskRunner> task_runner_;
  Transaction transaction_;
  base::ObserverList<InstallerObserver> observers_;
  base::FilePath package_folder_;
  std::vector<base::FilePath> files_list_;
  std::vector<base::FilePath> root_files_list_;
  // Null while idle.
  Settings* settings_ = nullptr;
  InstallLog install_log_;
  // The value of "{Uninstall}".
  std::wstring uninstall_key_path_;
  bool running_ = false;
  bool succeeded_ = false;
  bool run_called_ = false;
  // While set, written registry values are recorded in install_log_.
  bool recording_ = false;
  base::win::ScopedHandle undo_event_;
  // The "parent-pid" process or the folder-permission process.
  uint32_t second_process_id_ = 0;
  // Whether the folder-permission process gave this run access to the install folder, and for good.
  bool permission_process_ran_ = false;
  bool permission_permanent_ = false;
  // Files of old versions that an uninstallation could not delete while it ran.
  std::vector<base::FilePath> uninstall_leftovers_;
  base::win::ScopedHandle package_ready_event_;
  base::win::ObjectWatcher package_ready_watcher_;
  base::win::ScopedHandle interrupted_event_;
  base::win::ObjectWatcher interrupted_watcher_;
  bool post_elevated_ = false;
  std::vector<base::RepeatingClosure> steps_;
  size_t next_step_ = 0;
  bool launcher_is_64bit_ = false;
  base::TimeDelta retry_delay_;
  // Invalidated by Reset: steps and retries still queued never run.
  base::WeakPtrFactory<Installer> weak_factory_{this};
};

#endif  // DESKTOP_WINDOWS_INSTALLER_INSTALLER_H_
