/*
 * Checks behaviour shared by both scheduler generations: the full task name built from a suffix,
 * the generation CreateTaskScheduler picks from the reported Windows version, and how an instance
 * on which Init was never called answers every operation.
 */
#include "desktop/windows/installer/service/task_scheduler.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "base/win/windows_version.h"
#include "desktop/windows/installer/service/task_scheduler_v1.h"
#include "desktop/windows/installer/service/task_scheduler_v2.h"

namespace {

TEST(TaskSchedulerTest, TaskNameCarriesTheProductName) {
  // GetTaskName puts the suffix, unchanged, after a fixed prefix.
  EXPECT_EQ(GetTaskName(L"Autoupdate 4f2a"), L"Varnu scheduled Autoupdate 4f2a");
}

TEST(TaskSchedulerTest, GenerationFollowsTheWindowsVersion) {
  using base::win::Version;
  struct Case {
    Version version;
    bool first_generation;
  };
  for (const Case& c : std::vector<Case>{{Version::XP, true},
                                         {Version::SERVER_2003, true},
                                         {Version::VISTA, false},
                                         {Version::WIN10, false}}) {
    SCOPED_TRACE(static_cast<int>(c.version));
    // Overrides the version that base::win reports for this iteration only, so CreateTaskScheduler
    // sees each listed release in turn.
    base::win::ScopedWindowsVersionOverride version(c.version);
    const std::unique_ptr<TaskScheduler> scheduler = CreateTaskScheduler();
    // Exactly one of the two casts must succeed: XP and Server 2003 get the 1.0 implementation,
    // Vista and Windows 10 the 2.0 one.
    EXPECT_EQ(dynamic_cast<TaskSchedulerV1*>(scheduler.get()) != nullptr, c.first_generation);
    EXPECT_EQ(dynamic_cast<TaskSchedulerV2*>(scheduler.get()) != nullptr, !c.first_generation);
  }
}

TEST(TaskSchedulerTest, NothingHappensBeforeInit) {
  std::vector<std::unique_ptr<TaskScheduler>> schedulers;
  schedulers.push_back(std::make_unique<TaskSchedulerV1>());
  schedulers.push_back(std::make_unique<TaskSchedulerV2>());
  ScheduledTask task;
  task.command_line = base::CommandLine(base::FilePath(L"C:\\x\\launcher.exe"));
  task.name_suffix = L"Not initialised";
  // Init is never called, so neither scheduler holds a service interface; the bool and state calls
  // must report failure, kNoSuchTask or a null time, and the void calls must simply return.
  for (const std::unique_ptr<TaskScheduler>& scheduler : schedulers) {
    EXPECT_FALSE(scheduler->CreateTask(task));
    EXPECT_FALSE(scheduler->RunTask(task.name_suffix, {}));
    EXPECT_EQ(scheduler->GetTaskState(task.name_suffix), TaskState::kNoSuchTask);
    EXPECT_TRUE(scheduler->GetLastRunTime(task.name_suffix).is_null());
    scheduler->DeleteStaleTasks();
    scheduler->DeleteTask(task.name_suffix);
    scheduler->SetDailyInterval(task.name_suffix, 2);
    scheduler->SetTaskEnabled(task.name_suffix, false);
  }
}

}  // namespace
