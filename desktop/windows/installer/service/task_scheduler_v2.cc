/*
 * Manages the installer's tasks in the Windows Task Scheduler 2.0 root folder through its COM
 * interfaces. Init creates and connects the task service and opens the root folder, and every
 * other method returns early or fails until that has succeeded. RegisterTaskPlan turns a TaskPlan
 * into a fresh definition by running the Apply helpers in a fixed order (registration info,
 * settings, triggers, action, principal), then registers it; Succeeded logs the first failing
 * step. The other methods look a task up by name suffix and read or change it. Bstr and Variant
 * own the strings and variants handed to these calls, so they are freed on every return path.
 */
#include "desktop/windows/installer/service/task_scheduler_v2.h"

#include <oleauto.h>

#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/logging.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/utf_string_conversions.h"
#include "desktop/windows/installer/service/branding_config.h"
#include "desktop/windows/installer/service/user_utils.h"

using Microsoft::WRL::ComPtr;
using task_scheduler_internal::ResultCodeText;

namespace {

// Task Scheduler 2.0 ids that MinGW's import libraries lack.
const CLSID kClsidTaskScheduler = {0x0f87369f,
                                   0xa4e5,
                                   0x4cfc,
                                   {0xbd, 0x3e, 0x73, 0xe6, 0x15, 0x45, 0x72, 0xdd}};
const IID kIidTaskService = {0x2faba4c7,
                             0x4da9,
                             0x4013,
                             {0x96, 0x97, 0x20, 0xcc, 0x3f, 0xd4, 0x0f, 0x85}};
const IID kIidDailyTrigger = {0x126c5cd8,
                              0xb288,
                              0x41d5,
                              {0x8d, 0xbf, 0xe4, 0x91, 0x44, 0x6a, 0xdc, 0x5c}};
const IID kIidExecAction = {0x4c3d624d,
                            0xfd6b,
                            0x49a3,
                            {0xb9, 0xb7, 0x09, 0xcb, 0x3c, 0xd3, 0xf0, 0x47}};

// Owns a BSTR.
class Bstr {
 public:
  Bstr() = default;
  // get() is null only when the allocation failed.
  explicit Bstr(const std::wstring& text)
      : bstr_(::SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {}
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  // SysFreeString accepts null, so a default-constructed or failed Bstr is freed without a check.
  ~Bstr() { ::SysFreeString(bstr_); }

  BSTR get() const { return bstr_; }
  // Frees any string already held, so one Bstr can serve several out-parameter calls without
  // leaking; the new string is owned and freed like the first.
  BSTR* Receive() {
    ::SysFreeString(bstr_);
    bstr_ = nullptr;
    return &bstr_;
  }
  // SysStringLen keeps embedded nulls in the copy; a null BSTR yields an empty string.
  std::wstring str() const { return bstr_ ? std::wstring(bstr_, ::SysStringLen(bstr_)) : L""; }

 private:
  BSTR bstr_ = nullptr;
};

// Owns a VARIANT (empty until set).
class Variant {
 public:
  // VariantInit makes the variant VT_EMPTY, so the clears in the destructor and setters are valid
  // before anything is set, and an unset Variant passes as an omitted argument.
  Variant() { ::VariantInit(&variant_); }
  Variant(const Variant&) = delete;
  Variant& operator=(const Variant&) = delete;
  ~Variant() { ::VariantClear(&variant_); }

  // False when the copy cannot be allocated.
  bool SetText(const std::wstring& text) {
    ::VariantClear(&variant_);
    // The old content was cleared first, so on allocation failure the variant stays empty rather
    // than holding stale data.
    BSTR copy = ::SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    if (!copy)
      return false;
    variant_.vt = VT_BSTR;
    variant_.bstrVal = copy;
    return true;
  }
  // A SAFEARRAY of BSTR; false when it cannot be allocated.
  bool SetTextArray(const std::vector<std::wstring>& texts) {
    ::VariantClear(&variant_);
    // Zero-based vector with one slot per text; an empty list gives a valid zero-length array.
    SAFEARRAY* array = ::SafeArrayCreateVector(VT_BSTR, 0, static_cast<ULONG>(texts.size()));
    if (!array)
      return false;
    for (LONG i = 0; i < static_cast<LONG>(texts.size()); ++i) {
      Bstr text(texts[i]);
      // SafeArrayPutElement copies the string.
      if (!text.get() || FAILED(::SafeArrayPutElement(array, &i, text.get()))) {
        ::SafeArrayDestroy(array);
        return false;
      }
    }
    variant_.vt = VT_ARRAY | VT_BSTR;
    variant_.parray = array;
    return true;
  }
  void SetInt(LONG value) {
    ::VariantClear(&variant_);
    variant_.vt = VT_I4;
    variant_.lVal = value;
  }
  // COM calls take VARIANT by value, so callers pass a shallow copy while this object keeps
  // ownership of any string or array inside it.
  const VARIANT& get() const { return variant_; }

 private:
  VARIANT variant_;
};

VARIANT_BOOL ToVariantBool(bool value) {
  return value ? VARIANT_TRUE : VARIANT_FALSE;
}

// Queries |from| for |iid| into |to|.
template <typename T>
HRESULT QueryInto(IUnknown* from, const IID& iid, ComPtr<T>& to) {
  // ReleaseAndGetAddressOf drops any interface |to| already held, so one ComPtr can be queried
  // into more than once without leaking.
  return from->QueryInterface(iid, reinterpret_cast<void**>(to.ReleaseAndGetAddressOf()));
}

// Calls the text setter |put| of |object| with |text|.
template <typename Object, typename Setter>
HRESULT PutText(Object* object, Setter put, const std::wstring& text) {
  Bstr bstr(text);
  if (!bstr.get())
    return E_OUTOFMEMORY;
  // The BSTR is freed when this returns; following COM rules for input strings, the setter copies
  // what it keeps.
  return (object->*put)(bstr.get());
}

// True when |result| is a success; otherwise logs which step failed with which code: a task that
// cannot be made says why.
bool Succeeded(HRESULT result, const std::string& step) {
  if (SUCCEEDED(result))
    return true;
  LOG(ERROR) << "Failed " << step << ": " << ResultCodeText(result);
  return false;
}

bool ApplyRegistrationInfo(ITaskDefinition* definition, const TaskPlan& plan) {
  ComPtr<IRegistrationInfo> info;
  // The && chain stops at the first failure, so later properties are not touched and only that
  // step is logged.
  return Succeeded(definition->get_RegistrationInfo(&info), "reading the registration info") &&
         Succeeded(PutText(info.Get(), &IRegistrationInfo::put_Author, plan.author),
                   "setting Author") &&
         Succeeded(PutText(info.Get(), &IRegistrationInfo::put_Description, plan.description),
                   "setting Description");
}

bool ApplySettings(ITaskDefinition* definition, const TaskPlan& plan) {
  ComPtr<ITaskSettings> settings;
  if (!Succeeded(definition->get_Settings(&settings), "reading the settings") ||
      !Succeeded(PutText(settings.Get(), &ITaskSettings::put_ExecutionTimeLimit,
                         plan.execution_time_limit),
                 "setting ExecutionTimeLimit") ||
      !Succeeded(settings->put_MultipleInstances(plan.multiple_instances),
                 "setting MultipleInstances") ||
      !Succeeded(settings->put_RunOnlyIfNetworkAvailable(
                     ToVariantBool(plan.run_only_if_network_available)),
                 "setting RunOnlyIfNetworkAvailable") ||
      !Succeeded(
          settings->put_StopIfGoingOnBatteries(ToVariantBool(plan.stop_if_going_on_batteries)),
          "setting StopIfGoingOnBatteries") ||
      !Succeeded(settings->put_DisallowStartIfOnBatteries(
                     ToVariantBool(plan.disallow_start_if_on_batteries)),
                 "setting DisallowStartIfOnBatteries") ||
      !Succeeded(settings->put_StartWhenAvailable(ToVariantBool(plan.start_when_available)),
                 "setting StartWhenAvailable")) {
    return false;
  }
  // Only plans with this text set, such as run-once ones, get the property; an empty text leaves
  // the scheduler's value.
  return plan.delete_expired_task_after.empty() ||
         Succeeded(PutText(settings.Get(), &ITaskSettings::put_DeleteExpiredTaskAfter,
                           plan.delete_expired_task_after),
                   "setting DeleteExpiredTaskAfter");
}

bool ApplyTrigger(ITriggerCollection* triggers, const TaskTriggerPlan& plan) {
  // Built once, so every log line about this trigger names it by id and by the numeric value of
  // its type.
  const std::string name = "the trigger \"" + base::WideToUTF8(plan.id) + "\"";
  const std::string type = base::NumberToString(static_cast<int>(plan.type));
  ComPtr<ITrigger> trigger;
  if (!Succeeded(triggers->Create(plan.type, &trigger), "creating " + name + " of type " + type) ||
      !Succeeded(PutText(trigger.Get(), &ITrigger::put_Id, plan.id), "setting Id of " + name)) {
    return false;
  }
  if (!plan.start_boundary.empty() &&
      !Succeeded(PutText(trigger.Get(), &ITrigger::put_StartBoundary, plan.start_boundary),
                 "setting StartBoundary of " + name)) {
    return false;
  }
  if (!plan.end_boundary.empty() &&
      !Succeeded(PutText(trigger.Get(), &ITrigger::put_EndBoundary, plan.end_boundary),
                 "setting EndBoundary of " + name)) {
    return false;
  }
  // DaysInterval is only reachable through IDailyTrigger, so the generic trigger is queried for
  // it; other types skip this step.
  if (plan.type == TASK_TRIGGER_DAILY) {
    ComPtr<IDailyTrigger> daily;
    if (!Succeeded(QueryInto(trigger.Get(), kIidDailyTrigger, daily),
                   "reading the daily part of " + name) ||
        !Succeeded(daily->put_DaysInterval(plan.days_interval),
                   "setting DaysInterval of " + name)) {
      return false;
    }
  }
  // ITrigger is an automation interface, so the trigger pointer serves directly as the IDispatch
  // for setting properties by name.
  if (!plan.user_id.empty() &&
      !Succeeded(task_scheduler_internal::PutDispatchText(trigger.Get(), L"UserId", plan.user_id),
                 "setting UserId of " + name)) {
    return false;
  }
  return plan.delay.empty() ||
         Succeeded(task_scheduler_internal::PutDispatchText(trigger.Get(), L"Delay", plan.delay),
                   "setting Delay of " + name);
}

bool ApplyTriggers(ITaskDefinition* definition, const TaskPlan& plan) {
  ComPtr<ITriggerCollection> triggers;
  if (!Succeeded(definition->get_Triggers(&triggers), "reading the triggers"))
    return false;
  // Triggers are created in plan order; on the first failure the partly built definition is left
  // unregistered.
  for (const TaskTriggerPlan& trigger : plan.triggers) {
    if (!ApplyTrigger(triggers.Get(), trigger))
      return false;
  }
  return true;
}

bool ApplyAction(ITaskDefinition* definition, const TaskPlan& plan) {
  ComPtr<IActionCollection> actions;
  ComPtr<IAction> action;
  ComPtr<IExecAction> exec;
  // Each plan gets exactly one action, a program with its argument text.
  return Succeeded(definition->get_Actions(&actions), "reading the actions") &&
         Succeeded(actions->Create(TASK_ACTION_EXEC, &action), "creating the action") &&
         Succeeded(QueryInto(action.Get(), kIidExecAction, exec),
                   "reading the program part of the action") &&
         Succeeded(PutText(exec.Get(), &IExecAction::put_Path, plan.program),
                   "setting Path of the action") &&
         Succeeded(PutText(exec.Get(), &IExecAction::put_Arguments, plan.arguments),
                   "setting Arguments of the action");
}

bool ApplyPrincipal(ITaskDefinition* definition, const TaskPlan& plan) {
  // A new definition runs with the user's limited rights; only the raise is written.
  if (!plan.run_level_highest)
    return true;
  ComPtr<IPrincipal> principal;
  return Succeeded(definition->get_Principal(&principal), "reading the principal") &&
         Succeeded(principal->put_RunLevel(TASK_RUNLEVEL_HIGHEST), "setting RunLevel");
}

// The program of a definition that has exactly one action, an executable one; false otherwise.
bool GetOnlyExecProgram(ITaskDefinition* definition, std::wstring* program) {
  ComPtr<IActionCollection> actions;
  LONG count = 0;
  // A definition with no actions or with several is rejected through the count check.
  if (FAILED(definition->get_Actions(&actions)) || FAILED(actions->get_Count(&count)) || count != 1)
    return false;
  ComPtr<IAction> action;
  TASK_ACTION_TYPE type = TASK_ACTION_EXEC;
  ComPtr<IExecAction> exec;
  Bstr path;
  // Action collections are indexed from 1, so item 1 is the only action; any type but an
  // executable one is rejected.
  if (FAILED(actions->get_Item(1, &action)) || FAILED(action->get_Type(&type)) ||
      type != TASK_ACTION_EXEC || FAILED(QueryInto(action.Get(), kIidExecAction, exec)) ||
      FAILED(exec->get_Path(path.Receive()))) {
    return false;
  }
  *program = path.str();
  return true;
}

}  // namespace

TaskSchedulerV2::TaskSchedulerV2() = default;

TaskSchedulerV2::~TaskSchedulerV2() = default;

bool TaskSchedulerV2::Init() {
  ComPtr<ITaskService> service;
  // The scheduler object is created in process and queried directly for ITaskService.
  if (FAILED(::CoCreateInstance(kClsidTaskScheduler, nullptr, CLSCTX_INPROC_SERVER, kIidTaskService,
                                reinterpret_cast<void**>(service.GetAddressOf())))) {
    return false;
  }
  // The local machine, as the current user.
  Variant server, user, domain, password;
  if (FAILED(service->Connect(server.get(), user.get(), domain.get(), password.get())))
    return false;
  Bstr root_path(L"\\");
  ComPtr<ITaskFolder> root_folder;
  if (!root_path.get() || FAILED(service->GetFolder(root_path.get(), &root_folder)))
    return false;
  // Both members are set only after all three steps succeed, so a failed Init leaves root_folder_
  // null and every method's check on it refuses to act.
  service_ = std::move(service);
  root_folder_ = std::move(root_folder);
  return true;
}

bool TaskSchedulerV2::CreateTask(const ScheduledTask& task) {
  if (!root_folder_)
    return false;
  TaskPlanFacts facts;
  // Without the user name, needed for author and account, no task is made.
  if (!GetUserNameInFormat(&facts.user_name, NameSamCompatible))
    return false;
  facts.user_is_admin = IsUserAdmin(false);
  facts.now = base::Time::Now();
  facts.logon_delay_minutes = BrandingConfig::GetScheduledAutoupdateDelayMin();
  return RegisterTaskPlan(BuildTaskPlan(task, facts));
}

bool TaskSchedulerV2::RegisterTaskPlan(const TaskPlan& plan) {
  if (!root_folder_)
    return false;
  Bstr name(plan.name);
  // Routed through Succeeded so a failed allocation is logged like any other step.
  if (!Succeeded(name.get() ? S_OK : E_OUTOFMEMORY, "copying the task's name"))
    return false;
  // Any task of this name is removed first and the result ignored, since on a first install there
  // is none; the new definition then replaces it completely.
  root_folder_->DeleteTask(name.get(), 0);

  ComPtr<ITaskDefinition> definition;
  // Each helper logs its own failing step; any failure returns before registration is attempted.
  if (!Succeeded(service_->NewTask(0, &definition), "making a new task") ||
      !ApplyRegistrationInfo(definition.Get(), plan) || !ApplySettings(definition.Get(), plan) ||
      !ApplyTriggers(definition.Get(), plan) || !ApplyAction(definition.Get(), plan) ||
      !ApplyPrincipal(definition.Get(), plan)) {
    return false;
  }

  Variant user, password, security;
  // The account and the access list must both be BSTR variants; the password stays empty.
  if (!Succeeded(user.SetText(plan.user_id) && security.SetText(L"") ? S_OK : E_OUTOFMEMORY,
                 "copying the user and the access list"))
    return false;
  ComPtr<IRegisteredTask> registered;
  // TASK_CREATE_OR_UPDATE with the plan's logon type; the registered task is kept for the access
  // list below.
  HRESULT hr = root_folder_->RegisterTaskDefinition(
      name.get(), definition.Get(), TASK_CREATE_OR_UPDATE, user.get(), password.get(),
      plan.logon_type, security.get(), &registered);
  if (FAILED(hr)) {
    LOG(ERROR) << "Failed task registration: " << ResultCodeText(hr);
    return false;
  }
  // A failure here is logged only and the method still returns true, because the task is already
  // registered.
  if (!plan.security_descriptor.empty()) {
    Bstr security_descriptor(plan.security_descriptor);
    hr = security_descriptor.get() ? registered->SetSecurityDescriptor(security_descriptor.get(), 0)
                                   : E_OUTOFMEMORY;
    if (FAILED(hr))
      LOG(ERROR) << "Failed setting SDDL: " << ResultCodeText(hr);
  }
  // A run-once task fires on registration, so it is removed right away; a failed delete is ignored
  // and the result stays true.
  if (plan.delete_after_registration)
    root_folder_->DeleteTask(name.get(), 0);
  return true;
}

void TaskSchedulerV2::DeleteStaleTasks() {
  if (!root_folder_)
    return;
  ComPtr<IRegisteredTaskCollection> tasks;
  LONG count = 0;
  if (FAILED(root_folder_->GetTasks(0, &tasks)) || FAILED(tasks->get_Count(&count)))
    return;
  // Deleted after the walk, so that the collection does not change under it.
  std::vector<std::wstring> stale;
  // The collection is indexed from 1 and takes its index as a VT_I4 variant.
  for (LONG i = 1; i <= count; ++i) {
    Variant index;
    index.SetInt(i);
    ComPtr<IRegisteredTask> task;
    Bstr name;
    if (FAILED(tasks->get_Item(index.get(), &task)) || FAILED(task->get_Name(name.Receive())) ||
        !task_scheduler_internal::IsUnbrandedTaskName(name.str())) {
      continue;
    }
    VARIANT_BOOL enabled = VARIANT_FALSE;
    ComPtr<ITaskDefinition> definition;
    std::wstring program;
    // A task is stale only when it is enabled, has a single executable action and that program's
    // path no longer exists; disabled tasks and unreadable definitions are kept.
    if (FAILED(task->get_Enabled(&enabled)) || enabled == VARIANT_FALSE ||
        FAILED(task->get_Definition(&definition)) ||
        !GetOnlyExecProgram(definition.Get(), &program) ||
        base::PathExists(base::FilePath(program))) {
      continue;
    }
    stale.push_back(name.str());
  }
  // Failures to copy a name or delete a task are ignored; the rest are still deleted.
  for (const std::wstring& name : stale) {
    Bstr bstr(name);
    if (bstr.get())
      root_folder_->DeleteTask(bstr.get(), 0);
  }
}

void TaskSchedulerV2::DeleteTask(const std::wstring& name_suffix) {
  if (!root_folder_)
    return;
  // GetTaskName builds the full task name from the suffix; a failed copy silently skips the
  // delete.
  Bstr name(GetTaskName(name_suffix));
  if (name.get())
    root_folder_->DeleteTask(name.get(), 0);
}

void TaskSchedulerV2::SetDailyInterval(const std::wstring& name_suffix, int days) {
  // The value is checked before any COM call, so an out-of-range interval never reaches the task.
  if (!task_scheduler_internal::IsValidDaysInterval(days)) {
    LOG(WARNING) << "Daily interval out of range: " << days;
    return;
  }
  ComPtr<IRegisteredTask> task = GetRegisteredTask(name_suffix);
  ComPtr<ITaskDefinition> definition;
  ComPtr<ITriggerCollection> triggers;
  LONG count = 0;
  if (!task || FAILED(task->get_Definition(&definition)) ||
      FAILED(definition->get_Triggers(&triggers)) || FAILED(triggers->get_Count(&count))) {
    return;
  }
  // Trigger collections are indexed from 1; non-daily triggers are skipped and only the first
  // daily trigger is handled.
  for (LONG i = 1; i <= count; ++i) {
    ComPtr<ITrigger> trigger;
    TASK_TRIGGER_TYPE2 type = TASK_TRIGGER_EVENT;
    if (FAILED(triggers->get_Item(i, &trigger)) || FAILED(trigger->get_Type(&type)) ||
        type != TASK_TRIGGER_DAILY) {
      continue;
    }
    ComPtr<IDailyTrigger> daily;
    short current = 0;
    // With days 3 and a current interval of 1 the trigger is set to 3 and the task re-registered;
    // with a current interval of 3 it returns at once with nothing written.
    if (FAILED(QueryInto(trigger.Get(), kIidDailyTrigger, daily)) ||
        FAILED(daily->get_DaysInterval(&current)) || current == days ||
        FAILED(daily->put_DaysInterval(static_cast<short>(days)))) {
      return;
    }
    Bstr name(GetTaskName(name_suffix));
    Variant user, password, security;
    ComPtr<IRegisteredTask> updated;
    if (name.get()) {
      // The edit lives only on the fetched definition until it is registered again; TASK_UPDATE
      // with empty account arguments and TASK_LOGON_NONE rewrites just the definition, and the
      // result is ignored.
      root_folder_->RegisterTaskDefinition(name.get(), definition.Get(), TASK_UPDATE, user.get(),
                                           password.get(), TASK_LOGON_NONE, security.get(),
                                           &updated);
    }
    // Returns after the first daily trigger whether or not registration ran.
    return;
  }
}

void TaskSchedulerV2::SetTaskEnabled(const std::wstring& name_suffix, bool enabled) {
  // A missing task does nothing, and the result of the change is ignored.
  if (ComPtr<IRegisteredTask> task = GetRegisteredTask(name_suffix))
    task->put_Enabled(ToVariantBool(enabled));
}

bool TaskSchedulerV2::RunTask(const std::wstring& name_suffix,
                              const std::vector<std::wstring>& parameters) {
  ComPtr<IRegisteredTask> task = GetRegisteredTask(name_suffix);
  if (!task)
    return false;
  Variant arguments;
  // With no parameters the variant stays empty and the task runs with none; otherwise they go as
  // an array of strings.
  if (!parameters.empty() && !arguments.SetTextArray(parameters))
    return false;
  ComPtr<IRunningTask> running;
  // The running-task out parameter is required by Run but unused here.
  return SUCCEEDED(task->Run(arguments.get(), &running));
}

TaskState TaskSchedulerV2::GetTaskState(const std::wstring& name_suffix) {
  ComPtr<IRegisteredTask> task = GetRegisteredTask(name_suffix);
  if (!task)
    return TaskState::kNoSuchTask;
  TASK_STATE state = TASK_STATE_UNKNOWN;
  // A task that exists but cannot report its state is undetermined, unlike a missing one.
  if (FAILED(task->get_State(&state)))
    return TaskState::kUndetermined;
  return task_scheduler_internal::TaskStateFromV2(state);
}

base::Time TaskSchedulerV2::GetLastRunTime(const std::wstring& name_suffix) {
  ComPtr<IRegisteredTask> task = GetRegisteredTask(name_suffix);
  DATE date = 0;
  // A task that has not run answers with a success code other than S_OK.
  if (!task || task->get_LastRunTime(&date) != S_OK)
    return base::Time();
  // DATE holds local time; a failed conversion returns zero, giving the null time that also stands
  // for no task or no run.
  SYSTEMTIME local = {};
  if (!::VariantTimeToSystemTime(date, &local))
    return base::Time();
  return task_scheduler_internal::FromLocalSystemTime(local);
}

ComPtr<IRegisteredTask> TaskSchedulerV2::GetRegisteredTask(const std::wstring& name_suffix) {
  ComPtr<IRegisteredTask> task;
  if (!root_folder_)
    return task;
  Bstr name(GetTaskName(name_suffix));
  // Reset so a failed lookup always returns a null pointer that callers can test.
  if (!name.get() || FAILED(root_folder_->GetTask(name.get(), &task)))
    task.Reset();
  return task;
}

namespace task_scheduler_internal {

HRESULT PutDispatchText(IDispatch* object, const wchar_t* name, const std::wstring& text) {
  // GetIDsOfNames takes a non-const name array but only reads it.
  LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
  DISPID id = DISPID_UNKNOWN;
  HRESULT hr = object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
  if (FAILED(hr))
    return hr;
  Variant value;
  if (!value.SetText(text))
    return E_OUTOFMEMORY;
  // Shallow copy: the BSTR stays owned by |value|, which outlives the Invoke call.
  VARIANT argument = value.get();
  DISPID put_id = DISPID_PROPERTYPUT;
  // A property put needs its one argument marked with DISPID_PROPERTYPUT as a named argument: one
  // argument, one named.
  DISPPARAMS parameters = {&argument, &put_id, 1, 1};
  // No result, exception info or argument error is requested; only the HRESULT reports failure.
  return object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUT, &parameters,
                        nullptr, nullptr, nullptr);
}

TaskState TaskStateFromV2(TASK_STATE state) {
  switch (state) {
    case TASK_STATE_DISABLED:
      return TaskState::kDisabled;
    // Queued and ready both mean the task is waiting to run.
    case TASK_STATE_QUEUED:
    case TASK_STATE_READY:
      return TaskState::kReady;
    case TASK_STATE_RUNNING:
      return TaskState::kRunning;
    // Unknown states and any value not listed here fall through to kUndetermined.
    case TASK_STATE_UNKNOWN:
      break;
  }
  return TaskState::kUndetermined;
}

}  // namespace task_scheduler_internal
