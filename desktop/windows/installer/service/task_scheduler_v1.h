#ifndef DESKTOP_WINDOWS_INSTALLER_SERVICE_TASK_SCHEDULER_V1_H_
#define DESKTOP_WINDOWS_INSTALLER_SERVICE_TASK_SCHEDULER_V1_H_

#include <windows.h>
#include <accctrl.h>
#include <mstask.h>
#include <wrl/client.h>

#include <string>
#include <vector>

#include "desktop/windows/installer/service/task_scheduler.h"

// TaskScheduler over the Task Scheduler 1.0 interfaces (Windows XP and Server 2003): work items
// stored as ".job" files.
class TaskSchedulerV1 : public TaskScheduler {
 public:
  TaskSchedulerV1();
  TaskSchedulerV1(const TaskSchedulerV1&) = delete;
  TaskSchedulerV1& operator=(const TaskSchedulerV1&) = delete;
  ~TaskSchedulerV1() override;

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
  Microsoft::WRL::ComPtr<ITask> ActivateWorkItem(const std::wstring& name);

  Microsoft::WRL::ComPtr<ITaskScheduler> scheduler_;
};

namespace task_scheduler_internal {

// The state of a work item from its status and its flags. The disabled flag counts as much as the
// status: the status is the service's view and may not show a change just saved.
TaskState TaskStateFromV1(HRESULT status, DWORD flags);

// Adds read and execute rights for Authenticated Users, not inherited, to the object's access list
// (the work item file of a task for all users, so that every signed-in user may read and run it).
bool GrantReadAndExecuteToAuthenticatedUsers(const std::wstring& object_name,
                                             SE_OBJECT_TYPE object_type);

}  // namespace task_scheduler_internal

#endif  // DESKTOP_WINDOWS_INSTALLER_SERVICE_TASK_SCHEDULER_V1_H_
