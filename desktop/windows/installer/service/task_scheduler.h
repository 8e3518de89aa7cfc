#ifndef DESKTOP_WINDOWS_INSTALLER_SERVICE_TASK_SCHEDULER_H_
#define DESKTOP_WINDOWS_INSTALLER_SERVICE_TASK_SCHEDULER_H_

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/command_line.h"
#include "base/time/time.h"

// The browser's scheduled tasks (the autoupdate task) over either generation of the Windows Task
// Scheduler. Every task is named from the product name (GetTaskName), so that the operations take
// only the name's suffix. Used on the thread that initialised COM as a single-threaded apartment;
// not shared between threads.

// When a task runs, besides runs on request.
enum class ScheduleKind {
  // Once, right after its creation; the task then goes away.
  kRunOnce = 0,
  kDaily = 1,
  // No time trigger: only the logon trigger, if any, and runs on request.
  kNoTimeTrigger = 2,
};

// A task to create, filled by the caller.
struct ScheduledTask {
  // The program and its arguments. "$(Arg0)" among them stands for the first parameter of a run
  // request (Task Scheduler 2.0 only).
  base::CommandLine command_line{base::CommandLine::NO_PROGRAM};
  std::wstring name_suffix;
  // The task's comment.
  std::wstring description;
  // Runs under the local SYSTEM account; its logon trigger fires at system start (Task Scheduler
  // 1.0: at any user's logon).
  bool all_users = false;
  // Longest run; 0 is no limit.
  int execution_time_limit_seconds = 0;
  ScheduleKind schedule_kind = ScheduleKind::kNoTimeTrigger;
  // Also start at the user's logon (all users: at system start). Ignored for kRunOnce.
  bool logon_trigger = false;
  // Task Scheduler 2.0 only.
  bool run_only_if_network_available = false;
};

enum class TaskState {
  kNoSuchTask = 0,
  kDisabled = 1,
  kUndetermined = 2,
  kReady = 3,
  kRunning = 4,
  // Task Scheduler 1.0 only.
  kNoFurtherRuns = 5,
};

class TaskScheduler {
 public:
  virtual ~TaskScheduler() = default;

  // Connects to the Task Scheduler of this machine, as the current user. Must succeed before any
  // other operation; until it has, they do nothing and report failure.
  virtual bool Init() = 0;
  // Creates |task|, replacing a task of the same name.
  virtual bool CreateTask(const ScheduledTask& task) = 0;
  // Deletes leftovers that carry no product name (named " scheduled ..."), when they are enabled
  // and their program no longer exists.
  virtual void DeleteStaleTasks() = 0;
  virtual void DeleteTask(const std::wstring& name_suffix) = 0;
  // Sets the day interval of the task's first daily trigger. Intervals outside 1 to 32767 days
  // (what both generations can store) change nothing.
  virtual void SetDailyInterval(const std::wstring& name_suffix, int days) = 0;
  virtual void SetTaskEnabled(const std::wstring& name_suffix, bool enabled) = 0;
  // Starts the task now. Task Scheduler 2.0 passes |parameters| to the run ($(Arg0) and so on); 1.0
  // ignores them.
  virtual bool RunTask(const std::wstring& name_suffix,
                       const std::vector<std::wstring>& parameters) = 0;
  virtual TaskState GetTaskState(const std::wstring& name_suffix) = 0;
  // The task's most recent run; null when it has not run, cannot be found or the time is invalid.
  virtual base::Time GetLastRunTime(const std::wstring& name_suffix) = 0;
};

// A Task Scheduler 1.0 client before Windows Vista, a 2.0 client from Vista on. The caller must
// call Init before anything else.
std::unique_ptr<TaskScheduler> CreateTaskScheduler();

// The branding's product name, " scheduled " and |name_suffix|.
std::wstring GetTaskName(const std::wstring& name_suffix);

namespace task_scheduler_internal {

// The name of a leftover task from before tasks carried the product name: it begins with
// " scheduled ", in any ASCII case.
bool IsUnbrandedTaskName(std::wstring_view name);

// Whether |days| fits the day interval of a daily trigger.
bool IsValidDaysInterval(int days);

// A time that the Task Scheduler gives in local time, as an absolute time; null when it is no valid
// date.
base::Time FromLocalSystemTime(const SYSTEMTIME& local);

// "0x8XXXXXXX", for the log.
std::string ResultCodeText(HRESULT result);

}  // namespace task_scheduler_internal

#endif  // DESKTOP_WINDOWS_INSTALLER_SERVICE_TASK_SCHEDULER_H_
