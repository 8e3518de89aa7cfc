#ifndef TESTS_BACKEND_SCENARIO_FIXTURE_H_
#define TESTS_BACKEND_SCENARIO_FIXTURE_H_

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/at_exit.h"
#include "base/command_line.h"
#include "base/files/file_path.h"
#include "base/files/scoped_temp_dir.h"
#include "base/functional/callback.h"
#include "base/process/process.h"
#include "base/task/single_thread_task_executor.h"
#include "base/time/time.h"
#include "desktop/windows/installer/installer_runner.h"
#include "desktop/windows/installer/ipc/ipc_test_util.h"
#include "desktop/windows/installer/service/install_log.h"
#include "desktop/windows/installer/settings.h"
#include "gtest/gtest.h"

// The real host started as the backend in a package folder by the real installer runner, with a
// Settings object in this process playing the UI process's part. The backends write the prefix's
// own registry (the user's hive): every case takes away what installations of the test build
// write there, before and after.
namespace backend_scenario {

using Strings = std::vector<std::string>;

inline constexpr base::TimeDelta kTimeout = base::TimeDelta::FromSeconds(60);
inline constexpr wchar_t kFactsVariable[] = L"VN_TEST_SYSTEM_FACTS";

// The calls with every run of OnStep squeezed into "OnStep x<n>".
Strings Summary(const Strings& calls);

// The keys and values that installations of the test build write into |hive|, also those of a run
// that did not get to its end.
void RemoveRegistration(HKEY hive);
// The same in the user's and the machine's hive.
void RemoveRegistration();

// The user's and the machine's desktop and Start-menu programs folders and the user's Quick Launch
// folder: where installations make shortcuts.
std::vector<base::FilePath> ShortcutFolders();
// The shortcuts of installations of the test build ("Varnu*.lnk") in those folders.
void RemoveShortcuts();

// "Last Stable Install Path" of the company key, "<none>" when missing: a failed installation must
// leave it.
std::string LastInstallPath();

// What the runner's observers hear, as text.
class Observer : public ipc_test::RecordingObserver {
 public:
  void OnTotalSteps(int total) override;
  void OnInstallerTerminated(bool success) override;
  std::function<void()> on_total_steps;
  base::RepeatingClosure quit;
};

class BackendScenarioTest : public testing::Test {
 protected:
  BackendScenarioTest();
  ~BackendScenarioTest() override;

  void SetUp() override;
  void TearDown() override;

  // Settings for |install_folder_|, once their Status is in place, without taking over the default
  // browser.
  Settings* MakeSettings(bool silent = false, bool uninstall = false);
  // Starts the installer of |program_folder| (the package when empty) as the backend of
  // |settings| and collects what the runner's observers hear until the backend's end.
  Strings RunBackend(Settings* settings,
                     std::function<void(InstallerRunner*)> on_total_steps = nullptr,
                     const base::FilePath& program_folder = base::FilePath());
  // The install log at |path| (in |install_folder_| or kept in its "old_status").
  InstallLog ReadInstallLog(const base::FilePath& path) const;
  // The folder of the installed version, where its installer (the uninstaller) lies.
  base::FilePath InstalledVersionFolder() const;
  // The command lines with which "launcher.exe" started the package's browser, in order.
  std::vector<std::string> BrowserCommandLines() const;
  // The logs of the backends of this case.
  std::string BackendLog() const;
  // The sample package (bin/testdata/sample_package) copied into |package_|: the master shortcut
  // is made in the package folder, which no case may share.
  void CopySamplePackage();
  // Starts |program| with |arguments|; it is ended at the end of the case.
  void StartProcess(const base::FilePath& program,
                              const std::vector<std::wstring>& arguments);
  // Starts a process that holds |path| open so that nothing can replace or delete it (nor read it,
  // unless |share_read|), and waits until it does.
  void HoldFile(const base::FilePath& path, bool share_read = false);
  // Ends the processes that the case started.
  void EndProcesses();

  base::ShadowingAtExitManager at_exit_;
  base::SingleThreadTaskExecutor executor_;
  base::ScopedTempDir temp_;
  base::FilePath package_;
  base::FilePath install_folder_;
  // The suite component that RunBackend's runner hands on to the backend; none when empty.
  base::FilePath suite_path_;
  base::FilePath logs_;
  base::FilePath browser_log_;
  SettingsEnvironment environment_;
  std::unique_ptr<Settings> settings_;
  std::vector<base::Process> processes_;
  std::vector<std::pair<std::wstring, std::wstring>> saved_environment_;
  base::CommandLine saved_command_line_{base::CommandLine::NO_PROGRAM};
  std::string last_install_path_;
};

}  // namespace backend_scenario

#endif  // TESTS_BACKEND_SCENARIO_FIXTURE_H_
