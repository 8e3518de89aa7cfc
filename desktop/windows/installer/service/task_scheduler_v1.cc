/*
 * Implements TaskScheduler over the Task Scheduler 1.0 COM interfaces, where each task is a work
 * item saved as a file. Init must succeed first: it stores the ITaskScheduler in scheduler_, and
 * every operation either checks that pointer or goes through ActivateWorkItem, which yields null
 * without it. CreateTask deletes any work item of the same name, builds a new one in memory, adds
 * triggers and saves it. Later changes by SetDailyInterval and SetTaskEnabled likewise reach the
 * service only once SaveWorkItem writes the file. Public methods take a suffix that GetTaskName
 * turns into the full work item name.
 */
#include "desktop/windows/installer/service/task_scheduler_v1.h"

#include <aclapi.h>

#include <algorithm>
#include <cstdint>
#include <memory>

#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/logging.h"
#include "base/strings/string_util.h"
#include "base/win/scoped_localalloc.h"
#include "desktop/windows/installer/service/user_utils.h"

using Microsoft::WRL::ComPtr;

namespace {

constexpr wchar_t kWorkItemExtension[] = L".job";

struct CoTaskMemDeleter {
  void operator()(void* memory) const { ::CoTaskMemFree(memory); }
};
using ScopedCoTaskMemString = std::unique_ptr<wchar_t, CoTaskMemDeleter>;

// Work items are enumerated by file name; the other operations take the name without ".job".
std::wstring WorkItemNameFromFileName(std::wstring name) {
  // Strips the extension whatever its case: std::size counts the terminating null, so for
  // L"Updater.JOB" the size 11 drops by 5 - 1 = 4 to 7, leaving L"Updater". A name without the
  // extension comes back unchanged.
  if (base::EndsWith(name, kWorkItemExtension, base::CompareCase::INSENSITIVE_ASCII))
    name.resize(name.size() - std::size(kWorkItemExtension) + 1);
  return name;
}

// Writes the work item through IPersistFile; a null file name saves to the file it was created or
// loaded from, and nothing set on an ITask reaches the service until this succeeds.
bool SaveWorkItem(ITask* work_item) {
  ComPtr<IPersistFile> file;
  return SUCCEEDED(work_item->QueryInterface(IID_IPersistFile,
                                             reinterpret_cast<void**>(file.GetAddressOf()))) &&
         SUCCEEDED(file->Save(nullptr, TRUE));
}

// The file the work item was saved to.
std::wstring GetWorkItemFile(ITask* work_item) {
  ComPtr<IPersistFile> file;
  LPOLESTR path = nullptr;
  if (FAILED(work_item->QueryInterface(IID_IPersistFile,
                                       reinterpret_cast<void**>(file.GetAddressOf()))) ||
      FAILED(file->GetCurFile(&path)) || !path) {
    return std::wstring();
  }
  // GetCurFile allocates the path with the COM task allocator; the wrapper frees it after the copy
  // into the returned string. Any failure above gives an empty string, which the caller treats as
  // no file.
  ScopedCoTaskMemString owned(path);
  return owned.get();
}

// Deletes the work item |name|. The Task Scheduler service reads a work item's file when it has
// changed, and a file it holds at that moment cannot be deleted: a few short retries (at most half
// a second in all) let it finish.
HRESULT DeleteWorkItem(ITaskScheduler* scheduler, const std::wstring& name) {
  // Returns the last result; any error other than a sharing violation, such as a missing item,
  // ends the loop at once and is returned as it is.
  HRESULT result = scheduler->Delete(name.c_str());
  for (int retry = 0; retry < 10 && result == HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION);
       ++retry) {
    ::Sleep(50);
    result = scheduler->Delete(name.c_str());
  }
  return result;
}

// A trigger of |type| that begins at |local_now| (to the minute).
bool AddTrigger(ITask* work_item, TASK_TRIGGER_TYPE type, const SYSTEMTIME& local_now) {
  // The index of the new trigger is not kept: triggers are later found by walking GetTriggerCount.
  WORD index = 0;
  ComPtr<ITaskTrigger> trigger;
  if (FAILED(work_item->CreateTrigger(&index, &trigger)))
    return false;
  TASK_TRIGGER data = {};
  // The assertion pins the structure's size, and cbTriggerSize below passes that size to
  // SetTrigger.
  static_assert(sizeof(data) == 48);
  data.cbTriggerSize = sizeof(data);
  // Only the date, hour and minute are copied, so the trigger starts at the current minute with
  // seconds dropped.
  data.wBeginYear = local_now.wYear;
  data.wBeginMonth = local_now.wMonth;
  data.wBeginDay = local_now.wDay;
  data.wStartHour = local_now.wHour;
  data.wStartMinute = local_now.wMinute;
  data.TriggerType = type;
  // A daily trigger starts with a one-day interval that SetDailyInterval can change later; the
  // other trigger types get no type-specific data.
  if (type == TASK_TIME_TRIGGER_DAILY)
    data.Type.Daily.DaysInterval = 1;
  return SUCCEEDED(trigger->SetTrigger(&data));
}

// The longest run in milliseconds; INFINITE for no limit.
DWORD MaxRunTime(int limit_seconds) {
  // Zero or a negative limit means no limit. Otherwise the milliseconds are computed in 64 bits
  // and capped one below INFINITE, so a finite limit never turns into no limit: 3600 gives
  // 3,600,000, while 5,000,000 seconds (5e9 ms) is capped at 4,294,967,294.
  if (limit_seconds <= 0)
    return INFINITE;
  return static_cast<DWORD>(
      std::min<uint64_t>(static_cast<uint64_t>(limit_seconds) * 1000, INFINITE - 1));
}

}  // namespace

TaskSchedulerV1::TaskSchedulerV1() = default;

TaskSchedulerV1::~TaskSchedulerV1() = default;

bool TaskSchedulerV1::Init() {
  ComPtr<ITaskScheduler> scheduler;
  // On failure scheduler_ keeps its previous value, null for a fresh instance, so later calls stay
  // no-ops.
  if (FAILED(::CoCreateInstance(CLSID_CTaskScheduler, nullptr, CLSCTX_INPROC_SERVER,
                                IID_ITaskScheduler,
                                reinterpret_cast<void**>(scheduler.GetAddressOf())))) {
    return false;
  }
  scheduler_ = std::move(scheduler);
  return true;
}

bool TaskSchedulerV1::CreateTask(const ScheduledTask& task) {
  if (!scheduler_)
    return false;
  std::wstring user_name;
  // The SAM-compatible name serves both as the account of a per-user task and as the creator
  // recorded on every task; without it no work item is made.
  if (!GetUserNameInFormat(&user_name, NameSamCompatible))
    return false;
  const std::wstring name = GetTaskName(task.name_suffix);
  // Any work item of this name is removed first, since NewWorkItem does not overwrite an existing
  // name; the result is not checked, as none may exist.
  DeleteWorkItem(scheduler_.Get(), name);
  ComPtr<ITask> work_item;
  if (FAILED(scheduler_->NewWorkItem(name.c_str(), CLSID_CTask, IID_ITask,
                                     reinterpret_cast<IUnknown**>(work_item.GetAddressOf())))) {
    return false;
  }

  // A run-once task gets a one-time trigger, is started as soon as it is saved, and is deleted by
  // the service after it finishes.
  const bool run_once = task.schedule_kind == ScheduleKind::kRunOnce;
  // Without a password the work item may run only while its user is logged on; the flag goes first,
  // so that the account below is accepted without one.
  const DWORD flags = TASK_FLAG_RUN_ONLY_IF_LOGGED_ON | (run_once ? TASK_FLAG_DELETE_WHEN_DONE : 0);
  // An empty account name is the local system.
  const std::wstring account = task.all_users ? std::wstring() : user_name;
  // Each setter runs only if the previous one succeeded; the first failure abandons the unsaved
  // work item and returns false. The command line is split: the program path goes to
  // SetApplicationName and the remaining arguments, as one string, to SetParameters.
  if (FAILED(work_item->SetFlags(flags)) ||
      FAILED(work_item->SetAccountInformation(account.c_str(), nullptr)) ||
      FAILED(work_item->SetApplicationName(task.command_line.GetProgram().value().c_str())) ||
      FAILED(work_item->SetComment(task.description.c_str())) ||
      FAILED(work_item->SetCreator(user_name.c_str())) ||
      FAILED(work_item->SetMaxRunTime(MaxRunTime(task.execution_time_limit_seconds))) ||
      FAILED(work_item->SetParameters(task.command_line.GetArgumentsString().c_str()))) {
    return false;
  }

  // One reading of the local clock is shared by all triggers, so they begin at the same minute.
  SYSTEMTIME now = {};
  ::GetLocalTime(&now);
  // A task without a time trigger runs only at logon or on request.
  if (run_once && !AddTrigger(work_item.Get(), TASK_TIME_TRIGGER_ONCE, now))
    return false;
  // Only kDaily adds a daily trigger; kNoTimeTrigger leaves the logon trigger below, if any, as
  // the only one.
  if (task.schedule_kind == ScheduleKind::kDaily &&
      !AddTrigger(work_item.Get(), TASK_TIME_TRIGGER_DAILY, now)) {
    return false;
  }
  // Task Scheduler 1.0 has no trigger at system start: a task for all users starts at any logon.
  if (task.logon_trigger && !run_once &&
      !AddTrigger(work_item.Get(), TASK_EVENT_TRIGGER_AT_LOGON, now)) {
    return false;
  }
  // Nothing is on disk until here, and the earlier delete means a failed save leaves no task of
  // this name at all.
  if (!SaveWorkItem(work_item.Get()))
    return false;

  if (run_once) {
    // The result of Run is ignored: the task is saved, so CreateTask still reports success.
    work_item->Run();
  } else if (task.all_users) {
    // The grant needs the saved file, so it comes after the save; a failure is only logged, the
    // task stays in place and CreateTask still returns true.
    const std::wstring file = GetWorkItemFile(work_item.Get());
    if (file.empty() ||
        !task_scheduler_internal::GrantReadAndExecuteToAuthenticatedUsers(file, SE_FILE_OBJECT)) {
      LOG(ERROR) << "Could not open the task to all users: " << name;
    }
  }
  return true;
}

void TaskSchedulerV1::DeleteStaleTasks() {
  if (!scheduler_)
    return;
  ComPtr<IEnumWorkItems> items;
  if (FAILED(scheduler_->Enum(&items)))
    return;
  std::vector<std::wstring> candidates;
  // Next hands out up to 16 names per call in a COM-allocated array whose strings are each
  // COM-allocated too; both levels are freed on every pass. It returns S_FALSE once fewer than 16
  // remain, which ends the loop after that last batch is processed.
  for (;;) {
    LPWSTR* names = nullptr;
    ULONG fetched = 0;
    const HRESULT hr = items->Next(16, &names, &fetched);
    if (FAILED(hr) || !names)
      break;
    for (ULONG i = 0; i < fetched; ++i) {
      ScopedCoTaskMemString owned(names[i]);
      std::wstring name = WorkItemNameFromFileName(owned.get());
      // Only names IsUnbrandedTaskName accepts become candidates; the enumerated ".job" file names
      // are first reduced to work item names so that check and Activate see the same form.
      if (task_scheduler_internal::IsUnbrandedTaskName(name))
        candidates.push_back(std::move(name));
    }
    ::CoTaskMemFree(names);
    if (hr != S_OK || fetched == 0)
      break;
  }
  // Deleted after the walk, so that the enumeration does not change under it.
  for (const std::wstring& name : candidates) {
    ComPtr<ITask> work_item = ActivateWorkItem(name);
    HRESULT status = S_OK;
    DWORD flags = 0;
    LPWSTR program = nullptr;
    // A candidate is kept if it cannot be opened or read, or if it is disabled; only an enabled
    // work item whose program path does not exist is deleted.
    if (!work_item || FAILED(work_item->GetStatus(&status)) ||
        FAILED(work_item->GetFlags(&flags)) ||
        task_scheduler_internal::TaskStateFromV1(status, flags) == TaskState::kDisabled ||
        FAILED(work_item->GetApplicationName(&program))) {
      continue;
    }
    ScopedCoTaskMemString owned(program);
    // A null program name is checked as an empty path.
    if (!base::PathExists(base::FilePath(owned.get() ? owned.get() : L"")))
      DeleteWorkItem(scheduler_.Get(), name);
  }
}

void TaskSchedulerV1::DeleteTask(const std::wstring& name_suffix) {
  if (scheduler_)
    DeleteWorkItem(scheduler_.Get(), GetTaskName(name_suffix));
}

void TaskSchedulerV1::SetDailyInterval(const std::wstring& name_suffix, int days) {
  // Rejected values leave the trigger untouched; the check also keeps the narrowing to WORD below
  // from wrapping.
  if (!task_scheduler_internal::IsValidDaysInterval(days)) {
    LOG(WARNING) << "Daily interval out of range: " << days;
    return;
  }
  ComPtr<ITask> work_item = ActivateWorkItem(GetTaskName(name_suffix));
  WORD count = 0;
  if (!work_item || FAILED(work_item->GetTriggerCount(&count)))
    return;
  // Only the first daily trigger is changed; logon and other triggers are skipped, and a task
  // without a daily trigger is left as it is.
  for (WORD i = 0; i < count; ++i) {
    ComPtr<ITaskTrigger> trigger;
    TASK_TRIGGER data = {};
    data.cbTriggerSize = sizeof(data);
    if (FAILED(work_item->GetTrigger(i, &trigger)) || FAILED(trigger->GetTrigger(&data)) ||
        data.TriggerType != TASK_TIME_TRIGGER_DAILY) {
      continue;
    }
    // An unchanged interval returns without rewriting the file.
    if (data.Type.Daily.DaysInterval == days)
      return;
    data.Type.Daily.DaysInterval = static_cast<WORD>(days);
    // The file is saved only when the trigger accepted the new data; a failed save is not
    // reported.
    if (SUCCEEDED(trigger->SetTrigger(&data)))
      SaveWorkItem(work_item.Get());
    return;
  }
}

void TaskSchedulerV1::SetTaskEnabled(const std::wstring& name_suffix, bool enabled) {
  // No scheduler_ check is needed here: ActivateWorkItem returns null without one, just as for a
  // missing task.
  ComPtr<ITask> work_item = ActivateWorkItem(GetTaskName(name_suffix));
  DWORD flags = 0;
  if (!work_item || FAILED(work_item->GetFlags(&flags)))
    return;
  // Only TASK_FLAG_DISABLED is touched, so flags such as run-only-if-logged-on and
  // delete-when-done survive a toggle.
  flags = enabled ? flags & ~static_cast<DWORD>(TASK_FLAG_DISABLED) : flags | TASK_FLAG_DISABLED;
  if (SUCCEEDED(work_item->SetFlags(flags)))
    SaveWorkItem(work_item.Get());
}

bool TaskSchedulerV1::RunTask(const std::wstring& name_suffix,
                              const std::vector<std::wstring>& /*parameters*/) {
  // A 1.0 work item runs with the parameters saved in it, so the parameters argument is not used.
  ComPtr<ITask> work_item = ActivateWorkItem(GetTaskName(name_suffix));
  return work_item && SUCCEEDED(work_item->Run());
}

TaskState TaskSchedulerV1::GetTaskState(const std::wstring& name_suffix) {
  ComPtr<ITask> work_item = ActivateWorkItem(GetTaskName(name_suffix));
  if (!work_item)
    return TaskState::kNoSuchTask;
  HRESULT status = S_OK;
  if (FAILED(work_item->GetStatus(&status)))
    return TaskState::kUndetermined;
  DWORD flags = 0;
  // Unreadable flags count as none, so the state then rests on the status alone.
  if (FAILED(work_item->GetFlags(&flags)))
    flags = 0;
  return task_scheduler_internal::TaskStateFromV1(status, flags);
}

base::Time TaskSchedulerV1::GetLastRunTime(const std::wstring& name_suffix) {
  ComPtr<ITask> work_item = ActivateWorkItem(GetTaskName(name_suffix));
  SYSTEMTIME local = {};
  // SCHED_S_TASK_HAS_NOT_RUN is a success code.
  if (!work_item || work_item->GetMostRecentRunTime(&local) != S_OK)
    return base::Time();
  // The work item reports local wall-clock time, converted here to a base::Time.
  return task_scheduler_internal::FromLocalSystemTime(local);
}

ComPtr<ITask> TaskSchedulerV1::ActivateWorkItem(const std::wstring& name) {
  ComPtr<ITask> work_item;
  // ReleaseAndGetAddressOf clears work_item before Activate writes to it; on failure it is reset
  // so the caller gets null rather than whatever Activate left.
  if (!scheduler_ || FAILED(scheduler_->Activate(
                         name.c_str(), IID_ITask,
                         reinterpret_cast<IUnknown**>(work_item.ReleaseAndGetAddressOf())))) {
    work_item.Reset();
  }
  return work_item;
}

namespace task_scheduler_internal {

bool GrantReadAndExecuteToAuthenticatedUsers(const std::wstring& object_name,
                                             SE_OBJECT_TYPE object_type) {
  // SECURITY_MAX_SID_SIZE is large enough for any SID, so the well-known SID fits in this stack
  // buffer.
  BYTE sid[SECURITY_MAX_SID_SIZE];
  DWORD sid_size = sizeof(sid);
  if (!::CreateWellKnownSid(WinAuthenticatedUserSid, nullptr, sid, &sid_size)) {
    PLOG(ERROR) << "CreateWellKnownSid";
    return false;
  }
  PACL old_dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  // old_dacl points into descriptor, so descriptor, freed by owned_descriptor at the end, must
  // live until SetEntriesInAcl below has read it.
  DWORD error = ::GetNamedSecurityInfoW(object_name.c_str(), object_type, DACL_SECURITY_INFORMATION,
                                        nullptr, nullptr, &old_dacl, nullptr, &descriptor);
  if (error != ERROR_SUCCESS) {
    LOG(ERROR) << "GetNamedSecurityInfo " << object_name << ": "
               << logging::SystemErrorCodeToString(error);
    return false;
  }
  base::win::ScopedLocalAlloc owned_descriptor(descriptor);

  // One allow entry for the group: read and execute, with NO_INHERITANCE so it covers this object
  // alone.
  EXPLICIT_ACCESSW access = {};
  access.grfAccessPermissions = GENERIC_READ | GENERIC_EXECUTE;
  access.grfAccessMode = GRANT_ACCESS;
  access.grfInheritance = NO_INHERITANCE;
  access.Trustee.TrusteeForm = TRUSTEE_IS_SID;
  access.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
  access.Trustee.ptstrName = reinterpret_cast<LPWSTR>(sid);
  PACL new_dacl = nullptr;
  // SetEntriesInAcl builds a new list from the existing entries plus this one, leaving the object
  // unchanged until the list is written back below; the new list is LocalAlloc memory held by
  // owned_dacl.
  error = ::SetEntriesInAclW(1, &access, old_dacl, &new_dacl);
  if (error != ERROR_SUCCESS) {
    LOG(ERROR) << "SetEntriesInAcl: " << logging::SystemErrorCodeToString(error);
    return false;
  }
  base::win::ScopedLocalAlloc owned_dacl(new_dacl);
  // Only the DACL is written; owner, group and audit list are left as they are.
  error = ::SetNamedSecurityInfoW(const_cast<LPWSTR>(object_name.c_str()), object_type,
                                  DACL_SECURITY_INFORMATION, nullptr, nullptr, new_dacl, nullptr);
  if (error != ERROR_SUCCESS) {
    LOG(ERROR) << "SetNamedSecurityInfo " << object_name << ": "
               << logging::SystemErrorCodeToString(error);
    return false;
  }
  return true;
}

TaskState TaskStateFromV1(HRESULT status, DWORD flags) {
  // A run in progress is checked before the disabled flag, so disabling a running task still shows
  // it as running.
  if (status == SCHED_S_TASK_RUNNING)
    return TaskState::kRunning;
  if (status == SCHED_S_TASK_DISABLED || (flags & TASK_FLAG_DISABLED))
    return TaskState::kDisabled;
  // The remaining statuses of an enabled work item: ready or not yet run count as ready; finished,
  // unscheduled or triggerless ones as having no further runs; anything else, a failure code
  // included, is undetermined.
  switch (status) {
    case SCHED_S_TASK_READY:
    case SCHED_S_TASK_HAS_NOT_RUN:
      return TaskState::kReady;
    case SCHED_S_TASK_NO_MORE_RUNS:
    case SCHED_S_TASK_NOT_SCHEDULED:
    case SCHED_S_TASK_NO_VALID_TRIGGERS:
      return TaskState::kNoFurtherRuns;
    default:
      return TaskState::kUndetermined;
  }
}

}  // namespace task_scheduler_internal
