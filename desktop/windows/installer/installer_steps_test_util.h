#ifndef DESKTOP_WINDOWS_INSTALLER_INSTALLER_STEPS_TEST_UTIL_H_
#define DESKTOP_WINDOWS_INSTALLER_INSTALLER_STEPS_TEST_UTIL_H_

#include <memory>
#include <string>
#include <vector>

#include "base/files/file_path.h"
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

// The Installer with the build's sample package as its package, the Task Scheduler and the
// taskbar replaced by recorders, so that the steps' requests can be read as data.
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

 private:
  std::unique_ptr<ScopedInstallerStepHooks> hooks_;
  bool running_program_overridden_ = false;
};

}  // namespace installer_test

#endif  // DESKTOP_WINDOWS_INSTALLER_INSTALLER_STEPS_TEST_UTIL_H_
