#ifndef DESKTOP_WINDOWS_INSTALLER_INSTALLER_STEPS_TEST_UTIL_H_
#define DESKTOP_WINDOWS_INSTALLER_INSTALLER_STEPS_TEST_UTIL_H_

#include <memory>
#include <string>
#include <vector>

#include "base/files/file_path.h"
#include "base/files/scoped_temp_dir.h"
#include "desktop/windows/installer/fake_firewall_policy.h"
#include "desktop/windows/installer/installer_step_hooks.h"
#include "desktop/windows/installer/installer_test_util.h"
#include "desktop/windows/installer/service/task_scheduler.h"

namespace installer_test {

// bin\testdata of the build: the sample package and the sample components.
base::FilePath TestDataFolder();

// What the steps asked of the Task Scheduler, and what it answers.
struct TaskSchedulerRecord {
  bool init_succeeds = true;
  bool create_succeeds = true;
  // "Init", "DeleteStaleTasks", "CreateTask", ... in order.
  std::vector<std::string> calls;
  std::vector<ScheduledTask> created;
  // The name suffixes of the tasks whose deletion was asked for.
  std::vector<std::wstring> deleted;
};

// A Task Scheduler that only records.
class FakeTaskScheduler : public TaskScheduler {
 public:
  explicit FakeTaskScheduler(TaskSchedulerRecord* record) : record_(record) {}

  bool Init() override;
  bool CreateTask(const ScheduledTask& task) override;
  void DeleteStaleTasks() override;
  void DeleteTask(const std::wstring& name_suffix) override;
  void SetDailyInterval(const std::wstring& name_suffix, int days) override;
  void SetTaskEnabled(const std::wstring& name_suffix, bool enabled) override;
  bool RunTask(const std::wstring& name_suffix,
               const std::vector<std::wstring>& parameters) override;
  TaskState GetTaskState(const std::wstring& name_suffix) override;
  base::Time GetLastRunTime(const std::wstring& name_suffix) override;

 private:
  TaskSchedulerRecord* const record_;
};

// The Installer with the build's sample package as its package, the Task Scheduler, the taskbar and
// the firewall replaced by recorders, so that the steps' requests can be read as data.
class InstallerStepsTest : public InstallerTest {
 protected:
  InstallerStepsTest();
  ~InstallerStepsTest() override;

  void SetUp() override;
  void TearDown() override;

  // Replaces the package with the sample package.
  void UseSamplePackage();
  // Makes |program| the running installer program (signed or not, as the signer rule asks).
  void SetRunningProgram(const base::FilePath& program);
  // Puts the sample component installers beside the package folder, where the "components" switch
  // names them ("sample:sample_components\signed", ...).
  void UseSampleComponents();

  // The stand-in programs of the sample package record their command lines in one file (outside
  // the test's snapshots), all but the launcher, which a successful installation starts at its end
  // and which records in a file of its own; |setting| "EXIT_CODE", "WAIT_EVENT", ... (optionally
  // with the program's name, "EXIT_CODE_SAMPLE_INSTALLER") is set for every program started from
  // now on.
  void SetStandInSetting(const std::wstring& setting, const std::wstring& value);
  // The command lines recorded so far, in order (the browser's apart).
  std::vector<std::string> StandInCommandLines() const;
  // Those of the browser, which the installed launcher starts.
  std::vector<std::string> BrowserCommandLines() const;
  // Waits (bounded) until at least |count| command lines are recorded; the lines.
  std::vector<std::string> WaitForStandInCommandLines(size_t count) const;

  TaskSchedulerRecord scheduler_;
  // The pinning asked for: the helper folder and the shortcut; and what pinning answers.
  struct Pin {
    base::FilePath helper_folder;
    base::FilePath shortcut;
  };
  std::vector<Pin> pins_;
  bool pin_succeeds_ = true;
  // Every shortcut whose unpinning was asked for, and whether it still existed then.
  struct Unpin {
    base::FilePath shortcut;
    bool existed;
  };
  std::vector<Unpin> unpins_;
  // Runs in the pinning hook, while the master shortcut is held.
  std::function<void(const base::FilePath& shortcut)> on_pin_;
  // The firewall, in memory.
  Microsoft::WRL::ComPtr<FakeFirewallPolicy> firewall_;

 private:
  std::unique_ptr<ScopedInstallerStepHooks> hooks_;
  std::unique_ptr<internal::ScopedFirewallComObjectsForTesting> firewall_objects_;
  bool running_program_overridden_ = false;
  base::ScopedTempDir stand_in_folder_;
  std::vector<std::wstring> stand_in_variables_;
};

}  // namespace installer_test

#endif  // DESKTOP_WINDOWS_INSTALLER_INSTALLER_STEPS_TEST_UTIL_H_
