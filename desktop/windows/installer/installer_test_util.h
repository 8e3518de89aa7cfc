#ifndef DESKTOP_WINDOWS_INSTALLER_INSTALLER_TEST_UTIL_H_
#define DESKTOP_WINDOWS_INSTALLER_INSTALLER_TEST_UTIL_H_

#include <windows.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/at_exit.h"
#include "base/command_line.h"
#include "base/files/file_path.h"
#include "base/files/scoped_temp_dir.h"
#include "base/process/process.h"
#include "base/task/single_thread_task_executor.h"
#include "base/test/registry_override.h"
#include "base/win/scoped_handle.h"
#include "desktop/windows/installer/cleanup_batch.h"
#include "desktop/windows/installer/installer.h"
#include "desktop/windows/installer/installer_step_hooks.h"
#include "desktop/windows/installer/ipc/ipc_test_util.h"
#include "desktop/windows/installer/service/install_log.h"
#include "desktop/windows/installer/settings.h"
#include "desktop/windows/installer/system_facts.h"
#include "desktop/windows/installer/test_installation.h"
#include "desktop/windows/installer/uninstall_survey.h"
#include "gtest/gtest.h"

namespace installer_test {

// A package folder's contents: the names of "files_list" and "root_files_list" (null: no such
// file), each file written with its name as contents, plus "launcher.exe" and the browser's
// executable at the top.
struct PackageContents {
  std::vector<std::wstring> files = {L"varnu.exe", L"varnu.dll", L"resources\\en-US.pak"};
  std::vector<std::wstring> root_files = {L"visual_elements.xml"};
  bool has_root_files_list = true;
};

// What one run of an Installer did.
struct RunOutcome {
  // The observer calls, e.g. "OnTotalSteps(15)"; ended by OnSuccess or OnInstallerTerminated.
  std::vector<std::string> calls;
  bool ended = false;
  bool succeeded = false;
  InstallLog install_log;

  // The calls with every run of OnStep squeezed into "OnStep x<n>".
  std::vector<std::string> Summary() const;
  int StepCount() const;
};

// An Installer in this process, in a private registry (HKCU, HKLM and HKCR redirected), below a
// private folder that holds the package (the running program's folder as the Installer sees it),
// the shell folders and the install folder's parent. The Installer's thread is the test's main
// thread; the Status of the settings is computed on a worker pool as in the backend.
class InstallerTest : public testing::Test {
 protected:
  InstallerTest();
  ~InstallerTest() override;

  void SetUp() override;
  void TearDown() override;

  // Writes the package (replacing an earlier one).
  void WritePackage(const PackageContents& contents = PackageContents());
  // The process's switches (after the program name).
  void SetSwitches(const std::wstring& switches);
  // The arguments with which a backend makes its Settings.
  struct Arguments {
    bool uninstall = false;
    bool silent = false;
    bool autoupdate = false;
    bool replace_tarvex_installation = false;
  };
  // Settings for |folder| once its Status is in place, as a backend makes them; owned by the test.
  // The installation's interrupted event exists from now on.
  Settings* MakeSettings(const base::FilePath& folder, const Arguments& arguments);
  Settings* MakeSettings(const base::FilePath& folder) { return MakeSettings(folder, {}); }
  Settings* MakeSettings() { return MakeSettings(install_folder_); }

  // Runs a new Installer with |settings| until it ends (or a long time-out) and destroys it, which
  // commits what it did. |on_call| runs after each observer call, with the Installer.
  RunOutcome RunInstaller(Settings* settings,
                          const std::function<void(Installer*, const std::string&)>& on_call =
                              nullptr);

  // An installation of the current package in |folder|, run by the Installer, with the install log
  // that the finalisation writes.
  InstallLog InstallPackage(const base::FilePath& folder, const std::wstring& switches = L"");

  // The registry below "Software" of both redirected hives, and every file and folder below the
  // test's private folder.
  std::wstring Snapshot() const;

  // Starts a process that keeps |file| open without sharing (nobody can rename, write or delete it)
  // until the test ends.
  void HoldFile(const base::FilePath& file);
  // Starts a copy of a program that does not end by itself as |exe|, until the test ends.
  void RunProgramAs(const base::FilePath& exe);

  const base::FilePath& root() const { return temp_dir_.GetPath(); }

  base::ShadowingAtExitManager at_exit_;
  base::SingleThreadTaskExecutor executor_;
  base::test::RegistryOverride registry_;
  base::ScopedTempDir temp_dir_;
  // Outside the snapshots.
  base::ScopedTempDir markers_;
  base::FilePath package_folder_;
  base::FilePath install_folder_;
  std::unique_ptr<ScopedShellFolders> shell_;
  // The facts of the system that the Installer sees; changed before MakeSettings.
  bool admin_ = false;
  std::unique_ptr<ScopedSystemFacts> facts_;
  // No Task Scheduler: the machine's is shared with other tests that run at the same time.
  std::unique_ptr<ScopedInstallerStepHooks> no_task_scheduler_;
  SettingsEnvironment environment_;
  // The folder of the installation that the running program belongs to, for an uninstallation.
  base::FilePath own_installation_folder_;
  std::vector<std::unique_ptr<Settings>> settings_;
  std::vector<base::win::ScopedHandle> events_;
  std::vector<base::Process> processes_;
  // What the Installer would have started: clean-up batch files and, through WMI, the survey.
  std::vector<base::FilePath> launched_batches_;
  std::vector<std::wstring> wmi_command_lines_;
  std::unique_ptr<ScopedCleanupBatchLaunchForTesting> batch_launch_;
  std::unique_ptr<ScopedWmiLaunchForTesting> wmi_launch_;
  base::CommandLine saved_command_line_{base::CommandLine::NO_PROGRAM};
  base::TimeDelta retry_delay_ = base::TimeDelta::FromMilliseconds(1);
};

}  // namespace installer_test

#endif  // DESKTOP_WINDOWS_INSTALLER_INSTALLER_TEST_UTIL_H_
