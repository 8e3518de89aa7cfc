#ifndef DESKTOP_WINDOWS_INSTALLER_SERVICE_TASK_SCHEDULER_V2_PLAN_H_
#define DESKTOP_WINDOWS_INSTALLER_SERVICE_TASK_SCHEDULER_V2_PLAN_H_

#include <windows.h>
#include <taskschd.h>

#include <string>
#include <vector>

#include "base/time/time.h"
#include "desktop/windows/installer/service/task_scheduler.h"

// What a Task Scheduler 2.0 task is made of for a ScheduledTask, as data: BuildTaskPlan decides it
// from the task and the facts of the moment, and TaskSchedulerV2 registers it property by property.
// Empty texts are left unset.

struct TaskTriggerPlan {
  TASK_TRIGGER_TYPE2 type = TASK_TRIGGER_DAILY;
  std::wstring id;
  std::wstring start_boundary;
  std::wstring end_boundary;
  // Daily triggers.
  short days_interval = 0;
  // Logon triggers: whose logon.
  std::wstring user_id;
  // Logon and boot triggers: how long after the event.
  std::wstring delay;

  bool operator==(const TaskTriggerPlan&) const = default;
};

struct TaskPlan {
  std::wstring name;

  // Registration info.
  std::wstring author;
  std::wstring description;

  // Settings.
  std::wstring execution_time_limit;
  TASK_INSTANCES_POLICY multiple_instances = TASK_INSTANCES_IGNORE_NEW;
  bool run_only_if_network_available = false;
  bool stop_if_going_on_batteries = false;
  bool disallow_start_if_on_batteries = false;
  bool start_when_available = true;
  std::wstring delete_expired_task_after;

  std::vector<TaskTriggerPlan> triggers;

  // The one action: a program with its argument text.
  std::wstring program;
  std::wstring arguments;

  // Principal. Otherwise the task runs with the user's limited rights.
  bool run_level_highest = false;

  // Registration: under which account, how it logs on, and the access list set afterwards.
  std::wstring user_id;
  TASK_LOGON_TYPE logon_type = TASK_LOGON_INTERACTIVE_TOKEN;
  std::wstring security_descriptor;
  // A run-once task has started when it was registered and is deleted at once.
  bool delete_after_registration = false;

  bool operator==(const TaskPlan&) const = default;
};

// What the plan depends on besides the task.
struct TaskPlanFacts {
  // The current user, in NameSamCompatible form ("DOMAIN\user").
  std::wstring user_name;
  bool user_is_admin = false;
  base::Time now;
  // The branding's delay of the logon (boot) run.
  int logon_delay_minutes = 0;
};

TaskPlan BuildTaskPlan(const ScheduledTask& task, const TaskPlanFacts& facts);

// Local calendar time in Task Scheduler form: "2024-01-15T12:00:00".
std::wstring FormatTaskTime(const base::Time::Exploded& local);

#endif  // DESKTOP_WINDOWS_INSTALLER_SERVICE_TASK_SCHEDULER_V2_PLAN_H_
