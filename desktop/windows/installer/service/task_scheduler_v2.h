#ifndef DESKTOP_WINDOWS_INSTALLER_SERVICE_TASK_SCHEDULER_V2_H_
#define DESKTOP_WINDOWS_INSTALLER_SERVICE_TASK_SCHEDULER_V2_H_

#include <windows.h>
#include <taskschd.h>
#include <wrl/client.h>

#include <string>
#include <vector>

#include "desktop/windows/installer/service/task_scheduler.h"
#include "desktop/windows/installer/service/task_scheduler_v2_plan.h"

// TaskScheduler over the Task Scheduler 2.0 interfaces (Windows Vista on): the tasks of the root
// folder "\".
class TaskSchedulerV2 : public TaskScheduler {
 public:
  TaskSchedulerV2();
  TaskSchedulerV2(const TaskSchedulerV2&) = delete;
  TaskSchedulerV2& operator=(const TaskSchedulerV2&) = delete;
  ~TaskSchedulerV2() override;

  bool Init() override;
  // Builds the plan from |task| and the current user, time and branding, and registers it.
  bool CreateTask(const ScheduledTask& task) override;
  void DeleteStaleTasks() override;
  void DeleteTask(const std::wstring& name_suffix) override;
  void SetDailyInterval(const std::wstring& name_suffix, int days) override;
  void SetTaskEnabled(const std::wstring& name_suffix, bool enabled) override;
  bool RunTask(const std::wstring& name_suffix,
               const std::vector<std::wstring>& parameters) override;
  TaskState GetTaskState(const std::wstring& name_suffix) override;
  base::Time GetLastRunTime(const std::wstring& name_suffix) override;

  // Registers |plan| in place of a task of the same name. False on the first failing call up to the
  // registration, logged as an error that names the step and its result code; the access list that
  // follows it is best effort.
  bool RegisterTaskPlan(const TaskPlan& plan);

 private:
  Microsoft::WRL::ComPtr<IRegisteredTask> GetRegisteredTask(const std::wstring& name_suffix);

  Microsoft::WRL::ComPtr<ITaskService> service_;
  Microsoft::WRL::ComPtr<ITaskFolder> root_folder_;
};

namespace task_scheduler_internal {

// The state of a registered task as TaskState.
TaskState TaskStateFromV2(TASK_STATE state);

// Sets the text property |name| through the object's automation interface. MinGW's headers do not
// declare the logon and boot trigger interfaces; their properties are set by name, as script
// clients of the Task Scheduler set them.
HRESULT PutDispatchText(IDispatch* object, const wchar_t* name, const std::wstring& text);

}  // namespace task_scheduler_internal

#endif  // DESKTOP_WINDOWS_INSTALLER_SERVICE_TASK_SCHEDULER_V2_H_
