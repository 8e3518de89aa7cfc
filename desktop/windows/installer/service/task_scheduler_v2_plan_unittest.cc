#include "desktop/windows/installer/service/task_scheduler_v2_plan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/command_line.h"
#include "base/files/file_path.h"

namespace {

base::Time LocalTime(int year, int month, int day, int hour, int minute, int second) {
  base::Time time;
  EXPECT_TRUE(base::Time::FromLocalExploded({.year = year,
                                             .month = month,
                                             .day_of_month = day,
                                             .hour = hour,
                                             .minute = minute,
                                             .second = second},
                                            &time));
  return time;
}

// The installer's autoupdate task (the test binary carries the Varnu branding).
ScheduledTask AutoupdateTask(bool all_users, ScheduleKind kind, bool logon_trigger) {
  ScheduledTask task;
  task.command_line = base::CommandLine(base::FilePath(L"C:\\Program Files\\Varnu\\launcher.exe"));
  task.command_line.AppendSwitch("scheduledautoupdate");
  task.command_line.AppendArg("$(Arg0)");
  task.name_suffix = L"Autoupdate 4f2a";
  task.description = L"Keeps Varnu up to date";
  task.all_users = all_users;
  task.execution_time_limit_seconds = 3600;
  task.schedule_kind = kind;
  task.logon_trigger = logon_trigger;
  task.run_only_if_network_available = true;
  return task;
}

TaskPlanFacts Facts(bool user_is_admin) {
  return {.user_name = L"HOST\\alice",
          .user_is_admin = user_is_admin,
          .now = LocalTime(2024, 1, 15, 12, 0, 0),
          .logon_delay_minutes = 5};
}

TEST(TaskPlanTest, PerUserAutoupdateTask) {
  TaskPlan expected;
  expected.name = L"Varnu scheduled Autoupdate 4f2a";
  expected.author = L"HOST\\alice";
  expected.description = L"Keeps Varnu up to date";
  expected.execution_time_limit = L"PT3600S";
  expected.multiple_instances = TASK_INSTANCES_IGNORE_NEW;
  expected.run_only_if_network_available = true;
  expected.stop_if_going_on_batteries = false;
  expected.disallow_start_if_on_batteries = false;
  expected.start_when_available = true;
  expected.triggers = {
      {.type = TASK_TRIGGER_DAILY,
       .id = L"Daily run",
       .start_boundary = L"2024-01-15T12:00:00",
       .days_interval = 1},
      {.type = TASK_TRIGGER_LOGON,
       .id = L"Logon run",
       .start_boundary = L"2024-01-15T12:00:00",
       .user_id = L"HOST\\alice",
       .delay = L"PT5M"},
  };
  expected.program = L"C:\\Program Files\\Varnu\\launcher.exe";
  expected.arguments = L"--scheduledautoupdate $(Arg0)";
  // An administrator's per-user task still runs with limited rights.
  expected.run_level_highest = false;
  expected.user_id = L"HOST\\alice";
  expected.logon_type = TASK_LOGON_INTERACTIVE_TOKEN;

  EXPECT_EQ(BuildTaskPlan(AutoupdateTask(false, ScheduleKind::kDaily, true), Facts(true)),
            expected);
}

TEST(TaskPlanTest, AllUsersAutoupdateTaskRunsAsSystemAtBoot) {
  const TaskPlan plan =
      BuildTaskPlan(AutoupdateTask(true, ScheduleKind::kDaily, true), Facts(true));

  ASSERT_EQ(plan.triggers.size(), 2u);
  EXPECT_EQ(plan.triggers[0].type, TASK_TRIGGER_DAILY);
  const TaskTriggerPlan boot{.type = TASK_TRIGGER_BOOT,
                             .id = L"Logon run",
                             .start_boundary = L"2024-01-15T12:00:00",
                             .delay = L"PT5M"};
  EXPECT_EQ(plan.triggers[1], boot);
  EXPECT_TRUE(plan.run_level_highest);
  EXPECT_EQ(plan.user_id, L"SYSTEM");
  EXPECT_EQ(plan.logon_type, TASK_LOGON_SERVICE_ACCOUNT);
  EXPECT_EQ(plan.security_descriptor, L"D:(A;;GRGX;;;AU)");
  // The author is who installed it.
  EXPECT_EQ(plan.author, L"HOST\\alice");
}

TEST(TaskPlanTest, RunLevelIsHighestOnlyForAllUsersTaskOfAnAdministrator) {
  struct Case {
    bool all_users;
    bool user_is_admin;
    bool highest;
  };
  for (const Case& c : std::vector<Case>{
           {false, false, false}, {false, true, false}, {true, false, false}, {true, true, true}}) {
    SCOPED_TRACE(testing::Message()
                 << "all users " << c.all_users << ", admin " << c.user_is_admin);
    EXPECT_EQ(BuildTaskPlan(AutoupdateTask(c.all_users, ScheduleKind::kDaily, false),
                            Facts(c.user_is_admin))
                  .run_level_highest,
              c.highest);
  }
}

TEST(TaskPlanTest, TriggersAndExpiryBySchedule) {
  const TaskTriggerPlan daily{.type = TASK_TRIGGER_DAILY,
                              .id = L"Daily run",
                              .start_boundary = L"2024-01-15T12:00:00",
                              .days_interval = 1};
  const TaskTriggerPlan logon{.type = TASK_TRIGGER_LOGON,
                              .id = L"Logon run",
                              .start_boundary = L"2024-01-15T12:00:00",
                              .user_id = L"HOST\\alice",
                              .delay = L"PT5M"};
  const TaskTriggerPlan run_once{
      .type = TASK_TRIGGER_REGISTRATION, .id = L"Run once", .end_boundary = L"2024-01-15T12:00:30"};
  struct Case {
    const char* name;
    ScheduleKind kind;
    bool logon_trigger;
    std::vector<TaskTriggerPlan> triggers;
    // Run-once tasks expire at once and go away after their registration started them.
    bool run_once;
  };
  const Case cases[] = {
      {"daily", ScheduleKind::kDaily, false, {daily}, false},
      {"daily and logon", ScheduleKind::kDaily, true, {daily, logon}, false},
      {"on request only", ScheduleKind::kNoTimeTrigger, false, {}, false},
      {"logon only", ScheduleKind::kNoTimeTrigger, true, {logon}, false},
      {"run once", ScheduleKind::kRunOnce, false, {run_once}, true},
      {"run once ignores logon", ScheduleKind::kRunOnce, true, {run_once}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TaskPlan plan =
        BuildTaskPlan(AutoupdateTask(false, c.kind, c.logon_trigger), Facts(false));
    EXPECT_EQ(plan.triggers, c.triggers);
    EXPECT_EQ(plan.delete_expired_task_after, c.run_once ? L"PT0S" : L"");
    EXPECT_EQ(plan.delete_after_registration, c.run_once);
  }
}

TEST(TaskPlanTest, TaskSettingsFollowTheTask) {
  ScheduledTask task = AutoupdateTask(false, ScheduleKind::kDaily, false);
  task.execution_time_limit_seconds = 0;
  task.run_only_if_network_available = false;
  task.command_line = base::CommandLine(base::FilePath(L"D:\\a b\\launcher.exe"));
  task.command_line.AppendArg("two words");

  const TaskPlan plan = BuildTaskPlan(task, Facts(false));

  // No limit.
  EXPECT_EQ(plan.execution_time_limit, L"PT0S");
  EXPECT_FALSE(plan.run_only_if_network_available);
  // The program stands alone; the argument text is quoted for the program's own parser.
  EXPECT_EQ(plan.program, L"D:\\a b\\launcher.exe");
  EXPECT_EQ(plan.arguments, L"\"two words\"");
}

TEST(TaskPlanTest, RunOnceWindowCrossesMidnightAndYear) {
  TaskPlanFacts facts = Facts(false);
  facts.now = LocalTime(2024, 12, 31, 23, 59, 45);

  const TaskPlan plan = BuildTaskPlan(AutoupdateTask(false, ScheduleKind::kRunOnce, false), facts);

  ASSERT_EQ(plan.triggers.size(), 1u);
  EXPECT_EQ(plan.triggers[0].end_boundary, L"2025-01-01T00:00:15");
}

TEST(TaskPlanTest, TaskTimeIsZeroPadded) {
  EXPECT_EQ(FormatTaskTime(
                {.year = 2024, .month = 3, .day_of_month = 5, .hour = 7, .minute = 8, .second = 9}),
            L"2024-03-05T07:08:09");
}

}  // namespace
