#include "desktop/windows/installer/service/task_scheduler_v2_plan.h"

#include "base/strings/stringprintf.h"

namespace {

constexpr wchar_t kDailyTriggerId[] = L"Daily run";
constexpr wchar_t kRunOnceTriggerId[] = L"Run once";
constexpr wchar_t kLogonTriggerId[] = L"Logon run";
// The account and access list of a task for all users: it runs as the local system, and every
// signed-in user may read it and request a run.
constexpr wchar_t kSystemAccount[] = L"SYSTEM";
constexpr wchar_t kAllUsersTaskSecurity[] = L"D:(A;;GRGX;;;AU)";
// A run-once task starts at its registration; its end boundary lies a little after it.
constexpr base::TimeDelta kRunOnceWindow = base::TimeDelta::FromSeconds(30);

std::wstring FormatLocalTime(base::Time time) {
  base::Time::Exploded local;
  time.LocalExplode(&local);
  return FormatTaskTime(local);
}

}  // namespace

TaskPlan BuildTaskPlan(const ScheduledTask& task, const TaskPlanFacts& facts) {
  const bool run_once = task.schedule_kind == ScheduleKind::kRunOnce;

  TaskPlan plan;
  plan.name = GetTaskName(task.name_suffix);
  plan.author = facts.user_name;
  plan.description = task.description;

  plan.execution_time_limit = base::StringPrintf(L"PT%dS", task.execution_time_limit_seconds);
  plan.multiple_instances = TASK_INSTANCES_IGNORE_NEW;
  plan.run_only_if_network_available = task.run_only_if_network_available;
  plan.stop_if_going_on_batteries = false;
  plan.disallow_start_if_on_batteries = false;
  plan.start_when_available = true;
  if (run_once)
    plan.delete_expired_task_after = L"PT0S";

  const std::wstring trigger_time =
      FormatLocalTime(run_once ? facts.now + kRunOnceWindow : facts.now);
  switch (task.schedule_kind) {
    case ScheduleKind::kDaily:
      plan.triggers.push_back({.type = TASK_TRIGGER_DAILY,
                               .id = kDailyTriggerId,
                               .start_boundary = trigger_time,
                               .days_interval = 1});
      break;
    case ScheduleKind::kRunOnce:
      plan.triggers.push_back({.type = TASK_TRIGGER_REGISTRATION,
                               .id = kRunOnceTriggerId,
                               .end_boundary = trigger_time});
      break;
    case ScheduleKind::kNoTimeTrigger:
      break;
  }
  if (task.logon_trigger && !run_once) {
    TaskTriggerPlan logon{.id = kLogonTriggerId,
                          .start_boundary = trigger_time,
                          .delay = base::StringPrintf(L"PT%dM", facts.logon_delay_minutes)};
    if (task.all_users) {
      logon.type = TASK_TRIGGER_BOOT;
    } else {
      logon.type = TASK_TRIGGER_LOGON;
      logon.user_id = facts.user_name;
    }
    plan.triggers.push_back(std::move(logon));
  }

  plan.program = task.command_line.GetProgram().value();
  plan.arguments = task.command_line.GetArgumentsString();

  // A per-user task runs a program from a folder that the user's own programs can change: with the
  // highest run level it would hand them an administrator's full rights at every logon. Only the
  // task for all users, which runs as the local system, gets it.
  plan.run_level_highest = task.all_users && facts.user_is_admin;
  if (task.all_users) {
    plan.user_id = kSystemAccount;
    plan.logon_type = TASK_LOGON_SERVICE_ACCOUNT;
    plan.security_descriptor = kAllUsersTaskSecurity;
  } else {
    plan.user_id = facts.user_name;
    plan.logon_type = TASK_LOGON_INTERACTIVE_TOKEN;
  }
  plan.delete_after_registration = run_once;
  return plan;
}

std::wstring FormatTaskTime(const base::Time::Exploded& local) {
  return base::StringPrintf(L"%02d-%02d-%02dT%02d:%02d:%02d", local.year, local.month,
                            local.day_of_month, local.hour, local.minute, local.second);
}
