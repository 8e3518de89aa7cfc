/*
 * Drives a real TaskSchedulerV1 and inspects the result through a second ITaskScheduler held by
 * the fixture, so each assertion reads what the service stored rather than what the class reports.
 * Each test gets a task name suffix built from the test name and the process id. TearDown deletes
 * that task and every work item made directly by MakeWorkItem, then checks they are gone. The
 * free-standing tests at the end check the access-list grant on a registry key and the
 * status-to-state mapping without creating any task.
 */
#include "desktop/windows/installer/service/task_scheduler_v1.h"

#include <aclapi.h>
#include <gtest/gtest.h>
#include <sddl.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/command_line.h"
#include "base/files/file_path.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/utf_string_conversions.h"
#include "base/win/scoped_localalloc.h"
#include "desktop/windows/installer/service/user_utils.h"

// End to end against the Task Scheduler 1.0 of the test system: what TaskSchedulerV1 writes is read
// back from the work items through the Task Scheduler's own interfaces.

namespace {

using Microsoft::WRL::ComPtr;

constexpr wchar_t kMissingProgram[] = L"C:\\no such folder\\launcher.exe";

// Copies a COM-allocated string and frees it in one step; null reads as empty.
std::wstring TakeCoTaskMemString(LPWSTR text) {
  std::wstring result = text ? text : L"";
  ::CoTaskMemFree(text);
  return result;
}

SYSTEMTIME LocalNow() {
  SYSTEMTIME now = {};
  ::GetLocalTime(&now);
  return now;
}

// Minutes since 1601 of a local date and time, for comparing trigger starts.
int64_t LocalMinutes(WORD year, WORD month, WORD day, WORD hour, WORD minute) {
  SYSTEMTIME time = {};
  time.wYear = year;
  time.wMonth = month;
  time.wDay = day;
  time.wHour = hour;
  time.wMinute = minute;
  FILETIME file_time = {};
  EXPECT_TRUE(::SystemTimeToFileTime(&time, &file_time));
  // FILETIME counts 100-nanosecond ticks, so one minute is 10 * 1,000,000 * 60 = 600,000,000
  // ticks; with seconds left at zero the result is the whole minute. Converting local time as if
  // it were UTC still orders correctly against other values converted the same way.
  return ((static_cast<int64_t>(file_time.dwHighDateTime) << 32) | file_time.dwLowDateTime) /
         (10LL * 1000 * 1000 * 60);
}

// Reduces a clock reading to its minute, matching the minute precision of trigger starts.
int64_t LocalMinutes(const SYSTEMTIME& time) {
  return LocalMinutes(time.wYear, time.wMonth, time.wDay, time.wHour, time.wMinute);
}

class TaskSchedulerV1Test : public testing::Test {
 protected:
  void SetUp() override {
    // COM must be initialised on the test thread before either scheduler instance is created;
    // TearDown undoes it last.
    ASSERT_TRUE(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    // raw_ is an independent connection to the same service, used to read back and create work
    // items without going through TaskSchedulerV1.
    ASSERT_TRUE(SUCCEEDED(::CoCreateInstance(CLSID_CTaskScheduler, nullptr, CLSCTX_INPROC_SERVER,
                                             IID_ITaskScheduler,
                                             reinterpret_cast<void**>(raw_.GetAddressOf()))));
    ASSERT_TRUE(scheduler_.Init());
    // The suffix is unique to this test and process, so concurrent runs and other tests cannot
    // collide with it.
    suffix_ = L"Test " +
              base::UTF8ToWide(testing::UnitTest::GetInstance()->current_test_info()->name()) +
              L" " + base::NumberToWString(static_cast<unsigned>(::GetCurrentProcessId()));
    ASSERT_TRUE(GetUserNameInFormat(&user_name_, NameSamCompatible));
    wchar_t self[MAX_PATH];
    // The test executable serves as the task program, since its path exists while the test runs.
    ASSERT_TRUE(::GetModuleFileNameW(nullptr, self, MAX_PATH));
    program_ = self;
  }

  void TearDown() override {
    // Nothing is left behind, where a later run of a process with the same id would find it.
    scheduler_.DeleteTask(suffix_);
    // DeleteTask reports nothing, so its effect is checked by trying to open the task.
    EXPECT_FALSE(ActivateOwn());
    for (const std::wstring& name : extra_names_) {
      // The Task Scheduler service may be reading the file of a work item just written.
      HRESULT result = raw_->Delete(name.c_str());
      for (int i = 0; i < 10 && result == HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION); ++i) {
        ::Sleep(50);
        result = raw_->Delete(name.c_str());
      }
      EXPECT_FALSE(Activate(name)) << name;
    }
    // The COM pointer is released before CoUninitialize, so no COM object outlives the apartment.
    raw_.Reset();
    ::CoUninitialize();
  }

  // Builds a task whose parameters read back as "--scheduledautoupdate $(Arg0)", with a one-hour
  // limit; only the schedule kind, the logon trigger and the account scope vary between tests.
  ScheduledTask Task(ScheduleKind kind, bool logon_trigger, bool all_users = false) const {
    ScheduledTask task;
    task.command_line = base::CommandLine(base::FilePath(program_));
    task.command_line.AppendSwitch("scheduledautoupdate");
    task.command_line.AppendArg("$(Arg0)");
    task.name_suffix = suffix_;
    task.description = L"Keeps Varnu up to date";
    task.all_users = all_users;
    task.execution_time_limit_seconds = 3600;
    task.schedule_kind = kind;
    task.logon_trigger = logon_trigger;
    task.run_only_if_network_available = true;
    return task;
  }

  // Returns null for a missing work item, which the tests use to check deletion.
  ComPtr<ITask> Activate(const std::wstring& name) const {
    ComPtr<ITask> task;
    if (FAILED(raw_->Activate(name.c_str(), IID_ITask,
                              reinterpret_cast<IUnknown**>(task.GetAddressOf())))) {
      task.Reset();
    }
    return task;
  }
  ComPtr<ITask> ActivateOwn() const { return Activate(GetTaskName(suffix_)); }

  static DWORD Flags(ITask* task) {
    DWORD flags = 0;
    EXPECT_TRUE(SUCCEEDED(task->GetFlags(&flags)));
    return flags;
  }

  // Returns every trigger in index order, disabled ones included; cbTriggerSize tells GetTrigger
  // the size of the buffer.
  static std::vector<TASK_TRIGGER> Triggers(ITask* task) {
    std::vector<TASK_TRIGGER> triggers;
    WORD count = 0;
    EXPECT_TRUE(SUCCEEDED(task->GetTriggerCount(&count)));
    for (WORD i = 0; i < count; ++i) {
      ComPtr<ITaskTrigger> trigger;
      TASK_TRIGGER data = {};
      data.cbTriggerSize = sizeof(data);
      EXPECT_TRUE(SUCCEEDED(task->GetTrigger(i, &trigger)));
      EXPECT_TRUE(SUCCEEDED(trigger->GetTrigger(&data)));
      triggers.push_back(data);
    }
    return triggers;
  }

  // The types of the triggers that can fire. (The test system reads a work item saved without
  // triggers back with a disabled one.)
  static std::vector<TASK_TRIGGER_TYPE> TriggerTypes(ITask* task) {
    std::vector<TASK_TRIGGER_TYPE> types;
    for (const TASK_TRIGGER& trigger : Triggers(task)) {
      if (!(trigger.rgFlags & TASK_TRIGGER_FLAG_DISABLED))
        types.push_back(trigger.TriggerType);
    }
    return types;
  }

  // A work item made directly, with any name, as an older version may have left it.
  void MakeWorkItem(const std::wstring& name, const std::wstring& program, bool disabled) {
    // The name is recorded before anything can fail, so TearDown removes the work item even if an
    // assertion below stops the helper.
    extra_names_.push_back(name);
    // Clears a leftover of the same name so NewWorkItem can create it; the result is ignored,
    // since none may exist.
    raw_->Delete(name.c_str());
    ComPtr<ITask> task;
    ASSERT_TRUE(SUCCEEDED(raw_->NewWorkItem(name.c_str(), CLSID_CTask, IID_ITask,
                                            reinterpret_cast<IUnknown**>(task.GetAddressOf()))));
    ASSERT_TRUE(SUCCEEDED(task->SetApplicationName(program.c_str())));
    ASSERT_TRUE(SUCCEEDED(
        task->SetFlags(TASK_FLAG_RUN_ONLY_IF_LOGGED_ON | (disabled ? TASK_FLAG_DISABLED : 0))));
    ComPtr<IPersistFile> file;
    ASSERT_TRUE(SUCCEEDED(
        task->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(file.GetAddressOf()))));
    ASSERT_TRUE(SUCCEEDED(file->Save(nullptr, TRUE)));
  }

  ComPtr<ITaskScheduler> raw_;
  TaskSchedulerV1 scheduler_;
  std::wstring suffix_;
  std::wstring user_name_;
  std::wstring program_;
  // Names of the work items MakeWorkItem created, deleted in TearDown.
  std::vector<std::wstring> extra_names_;
};

TEST_F(TaskSchedulerV1Test, CreatesPerUserDailyTaskWithLogonTrigger) {
  // The clock is read on both sides of CreateTask, so each trigger start must fall between those
  // two minutes.
  const SYSTEMTIME before = LocalNow();
  ASSERT_TRUE(scheduler_.CreateTask(Task(ScheduleKind::kDaily, true)));
  const SYSTEMTIME after = LocalNow();

  ComPtr<ITask> task = ActivateOwn();
  ASSERT_TRUE(task);
  LPWSTR text = nullptr;
  ASSERT_TRUE(SUCCEEDED(task->GetApplicationName(&text)));
  EXPECT_EQ(TakeCoTaskMemString(text), program_);
  ASSERT_TRUE(SUCCEEDED(task->GetParameters(&text)));
  EXPECT_EQ(TakeCoTaskMemString(text), L"--scheduledautoupdate $(Arg0)");
  ASSERT_TRUE(SUCCEEDED(task->GetComment(&text)));
  EXPECT_EQ(TakeCoTaskMemString(text), L"Keeps Varnu up to date");
  ASSERT_TRUE(SUCCEEDED(task->GetCreator(&text)));
  EXPECT_EQ(TakeCoTaskMemString(text), user_name_);
  // Exactly the logon-only flag: a daily task is neither deleted when done nor disabled.
  EXPECT_EQ(Flags(task.Get()), static_cast<DWORD>(TASK_FLAG_RUN_ONLY_IF_LOGGED_ON));
  DWORD max_run_time = 0;
  ASSERT_TRUE(SUCCEEDED(task->GetMaxRunTime(&max_run_time)));
  // 3600 seconds become 3,600,000 milliseconds, well below the cap MaxRunTime applies.
  EXPECT_EQ(max_run_time, 3600u * 1000);

  const std::vector<TASK_TRIGGER> triggers = Triggers(task.Get());
  // Triggers appear in the order CreateTask adds them: the daily trigger, then the logon trigger.
  ASSERT_EQ(triggers.size(), 2u);
  EXPECT_EQ(triggers[0].TriggerType, TASK_TIME_TRIGGER_DAILY);
  EXPECT_EQ(triggers[0].Type.Daily.DaysInterval, 1);
  EXPECT_EQ(triggers[1].TriggerType, TASK_EVENT_TRIGGER_AT_LOGON);
  for (const TASK_TRIGGER& trigger : triggers) {
    // From now on.
    const int64_t start = LocalMinutes(trigger.wBeginYear, trigger.wBeginMonth, trigger.wBeginDay,
                                       trigger.wStartHour, trigger.wStartMinute);
    EXPECT_GE(start, LocalMinutes(before));
    EXPECT_LE(start, LocalMinutes(after));
  }
  // A task that has not run yet reads as ready and, because that status is a success code other
  // than S_OK, has no last run time.
  EXPECT_EQ(scheduler_.GetTaskState(suffix_), TaskState::kReady);
  EXPECT_TRUE(scheduler_.GetLastRunTime(suffix_).is_null());
}

TEST_F(TaskSchedulerV1Test, TriggersAndFlagsBySchedule) {
  struct Case {
    const char* name;
    ScheduleKind kind;
    bool logon_trigger;
    std::vector<TASK_TRIGGER_TYPE> triggers;
    DWORD flags;
  };
  // All cases reuse the one task name, so each CreateTask also replaces the previous case's work
  // item.
  const Case cases[] = {
      {"daily",
       ScheduleKind::kDaily,
       false,
       {TASK_TIME_TRIGGER_DAILY},
       TASK_FLAG_RUN_ONLY_IF_LOGGED_ON},
      {"on request only", ScheduleKind::kNoTimeTrigger, false, {}, TASK_FLAG_RUN_ONLY_IF_LOGGED_ON},
      {"logon only",
       ScheduleKind::kNoTimeTrigger,
       true,
       {TASK_EVENT_TRIGGER_AT_LOGON},
       TASK_FLAG_RUN_ONLY_IF_LOGGED_ON},
      // Started at once and deleted once done; the test system does not run it.
      {"run once ignores logon",
       ScheduleKind::kRunOnce,
       true,
       {TASK_TIME_TRIGGER_ONCE},
       TASK_FLAG_RUN_ONLY_IF_LOGGED_ON | TASK_FLAG_DELETE_WHEN_DONE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(scheduler_.CreateTask(Task(c.kind, c.logon_trigger)));
    ComPtr<ITask> task = ActivateOwn();
    ASSERT_TRUE(task);
    // Disabled triggers are left out, so an item saved without triggers compares as an empty list.
    EXPECT_EQ(TriggerTypes(task.Get()), c.triggers);
    EXPECT_EQ(Flags(task.Get()), c.flags);
  }
}

TEST_F(TaskSchedulerV1Test, AllUsersTaskStartsAtAnyLogon) {
  // Even for all users the flags stay those of a per-user task; only the empty account and the
  // file grant differ.
  ASSERT_TRUE(scheduler_.CreateTask(Task(ScheduleKind::kDaily, true, /*all_users=*/true)));

  // Task Scheduler 1.0 has no trigger at system start. (The test system keeps no access list on the
  // work item's file; the grant to all users is checked on a registry key below.)
  ComPtr<ITask> task = ActivateOwn();
  ASSERT_TRUE(task);
  EXPECT_EQ(TriggerTypes(task.Get()),
            (std::vector<TASK_TRIGGER_TYPE>{TASK_TIME_TRIGGER_DAILY, TASK_EVENT_TRIGGER_AT_LOGON}));
  EXPECT_EQ(Flags(task.Get()), static_cast<DWORD>(TASK_FLAG_RUN_ONLY_IF_LOGGED_ON));
}

TEST_F(TaskSchedulerV1Test, CreatingAnExistingTaskReplacesIt) {
  ASSERT_TRUE(scheduler_.CreateTask(Task(ScheduleKind::kDaily, true)));
  // The second task has no triggers and another description, so both fields show the first work
  // item was replaced, not merged.
  ScheduledTask second = Task(ScheduleKind::kNoTimeTrigger, false);
  second.description = L"Second";
  ASSERT_TRUE(scheduler_.CreateTask(second));

  ComPtr<ITask> task = ActivateOwn();
  ASSERT_TRUE(task);
  LPWSTR comment = nullptr;
  ASSERT_TRUE(SUCCEEDED(task->GetComment(&comment)));
  EXPECT_EQ(TakeCoTaskMemString(comment), L"Second");
  EXPECT_TRUE(TriggerTypes(task.Get()).empty());
}

TEST_F(TaskSchedulerV1Test, SetDailyIntervalChangesOnlyTheDailyTrigger) {
  ASSERT_TRUE(scheduler_.CreateTask(Task(ScheduleKind::kDaily, true)));

  // 3 days is written into the daily trigger, the first one; the logon trigger after it must stay
  // as it was.
  scheduler_.SetDailyInterval(suffix_, 3);
  ComPtr<ITask> task = ActivateOwn();
  ASSERT_TRUE(task);
  std::vector<TASK_TRIGGER> triggers = Triggers(task.Get());
  ASSERT_EQ(triggers.size(), 2u);
  EXPECT_EQ(triggers[0].Type.Daily.DaysInterval, 3);
  EXPECT_EQ(triggers[1].TriggerType, TASK_EVENT_TRIGGER_AT_LOGON);

  // Intervals the trigger cannot hold change nothing (65539 would wrap to 3 days, 70000 to 4464).
  for (int days : {0, -1, 32768, 70000}) {
    SCOPED_TRACE(days);
    // Resetting to 1 before each rejected value means a trigger still at 1 afterwards shows the
    // value was refused.
    scheduler_.SetDailyInterval(suffix_, 1);
    scheduler_.SetDailyInterval(suffix_, days);
    task = ActivateOwn();
    ASSERT_TRUE(task);
    triggers = Triggers(task.Get());
    ASSERT_EQ(triggers.size(), 2u);
    EXPECT_EQ(triggers[0].Type.Daily.DaysInterval, 1);
  }
}

TEST_F(TaskSchedulerV1Test, SetTaskEnabledTogglesOnlyTheDisabledFlag) {
  ASSERT_TRUE(scheduler_.CreateTask(Task(ScheduleKind::kDaily, false)));

  // Disabling adds only TASK_FLAG_DISABLED to the existing flags, and GetTaskState reads the saved
  // flag as kDisabled at once.
  scheduler_.SetTaskEnabled(suffix_, false);
  ComPtr<ITask> task = ActivateOwn();
  ASSERT_TRUE(task);
  EXPECT_EQ(Flags(task.Get()),
            static_cast<DWORD>(TASK_FLAG_RUN_ONLY_IF_LOGGED_ON | TASK_FLAG_DISABLED));
  EXPECT_EQ(scheduler_.GetTaskState(suffix_), TaskState::kDisabled);

  // Enabling again restores the original flags and a ready state.
  scheduler_.SetTaskEnabled(suffix_, true);
  task = ActivateOwn();
  ASSERT_TRUE(task);
  EXPECT_EQ(Flags(task.Get()), static_cast<DWORD>(TASK_FLAG_RUN_ONLY_IF_LOGGED_ON));
  EXPECT_EQ(scheduler_.GetTaskState(suffix_), TaskState::kReady);
}

TEST_F(TaskSchedulerV1Test, StatesOfMissingAndUnscheduledTasks) {
  // Before any CreateTask the task does not exist: no state, no last run and nothing to run.
  EXPECT_EQ(scheduler_.GetTaskState(suffix_), TaskState::kNoSuchTask);
  EXPECT_TRUE(scheduler_.GetLastRunTime(suffix_).is_null());
  EXPECT_FALSE(scheduler_.RunTask(suffix_, {}));

  ASSERT_TRUE(scheduler_.CreateTask(Task(ScheduleKind::kNoTimeTrigger, false)));
  // A task without triggers has nothing scheduled, which TaskStateFromV1 maps to kNoFurtherRuns.
  EXPECT_EQ(scheduler_.GetTaskState(suffix_), TaskState::kNoFurtherRuns);
}

TEST_F(TaskSchedulerV1Test, RunTaskStartsAnExistingTask) {
  ASSERT_TRUE(scheduler_.CreateTask(Task(ScheduleKind::kDaily, false)));

  // The extra parameter is accepted and ignored; success means only that Run was accepted for an
  // existing work item.
  EXPECT_TRUE(scheduler_.RunTask(suffix_, {L"ignored"}));
}

TEST_F(TaskSchedulerV1Test, DeleteTaskRemovesIt) {
  ASSERT_TRUE(scheduler_.CreateTask(Task(ScheduleKind::kDaily, false)));
  scheduler_.DeleteTask(suffix_);

  // Deletion is checked both directly through raw_ and through GetTaskState.
  EXPECT_FALSE(ActivateOwn());
  EXPECT_EQ(scheduler_.GetTaskState(suffix_), TaskState::kNoSuchTask);
}

TEST_F(TaskSchedulerV1Test, DeleteStaleTasksRemovesOnlyEnabledUnbrandedTasksWithoutProgram) {
  struct Case {
    std::wstring name;
    std::wstring program;
    bool disabled;
    bool deleted;
  };
  // The process id keeps these names apart from those of parallel runs, whose items must not be
  // deleted here.
  const std::wstring id = base::NumberToWString(static_cast<unsigned>(::GetCurrentProcessId()));
  // The expected outcomes: names starting with a space and the scheduled-task words, in any letter
  // case, are candidates; of those a disabled item and one whose program exists survive, while the
  // branded name and the one without a leading space are left alone.
  const Case cases[] = {
      {L" scheduled Autoupdate gone " + id, kMissingProgram, false, true},
      {L" SCHEDULED Autoupdate other case " + id, kMissingProgram, false, true},
      {L" scheduled Autoupdate disabled " + id, kMissingProgram, true, false},
      {L" scheduled Autoupdate present " + id, program_, false, false},
      {GetTaskName(L"Autoupdate branded " + id), kMissingProgram, false, false},
      {L"scheduled Autoupdate no space " + id, kMissingProgram, false, false},
  };
  // Made through raw_, bypassing TaskSchedulerV1, with a program that is either missing or the
  // test executable.
  for (const Case& c : cases)
    MakeWorkItem(c.name, c.program, c.disabled);

  scheduler_.DeleteStaleTasks();

  for (const Case& c : cases)
    EXPECT_EQ(!Activate(c.name), c.deleted) << c.name;
}

// One allow entry in comparable form: the SID as a string, the rights mask and the inheritance
// flags.
struct Ace {
  std::wstring sid;
  ACCESS_MASK mask;
  BYTE flags;
  bool operator==(const Ace&) const = default;
};

// Lists only the access-allowed entries of the object's DACL, in order; other entry types are
// skipped and a null DACL yields none.
std::vector<Ace> AllowedAces(const std::wstring& object_name, SE_OBJECT_TYPE object_type) {
  std::vector<Ace> aces;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  EXPECT_EQ(::GetNamedSecurityInfoW(object_name.c_str(), object_type, DACL_SECURITY_INFORMATION,
                                    nullptr, nullptr, &dacl, nullptr, &descriptor),
            static_cast<DWORD>(ERROR_SUCCESS));
  base::win::ScopedLocalAlloc owned(descriptor);
  for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
    ACCESS_ALLOWED_ACE* ace = nullptr;
    if (!::GetAce(dacl, i, reinterpret_cast<void**>(&ace)) ||
        ace->Header.AceType != ACCESS_ALLOWED_ACE_TYPE) {
      continue;
    }
    LPWSTR sid = nullptr;
    EXPECT_TRUE(::ConvertSidToStringSidW(&ace->SidStart, &sid));
    // ConvertSidToStringSidW allocates with LocalAlloc, so the string is freed when owned_sid
    // leaves scope, after push_back has copied it.
    base::win::ScopedLocalAlloc owned_sid(sid);
    aces.push_back({sid ? sid : L"", ace->Mask, ace->Header.AceFlags});
  }
  return aces;
}

TEST(TaskSchedulerV1GrantTest, AddsReadAndExecuteForAuthenticatedUsersAndKeepsTheRest) {
  // The grant is exercised on a fresh registry key under the current user, which the test can
  // create and delete without extra rights; the process id keeps the key name unique.
  const std::wstring path = L"Software\\VarnuTestTaskSchedulerGrant " +
                            base::NumberToWString(static_cast<unsigned>(::GetCurrentProcessId()));
  HKEY key = nullptr;
  ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
            ERROR_SUCCESS);
  ::RegCloseKey(key);
  // The named-security functions address keys of the current user under the CURRENT_USER root.
  const std::wstring object_name = L"CURRENT_USER\\" + path;
  const std::vector<Ace> before = AllowedAces(object_name, SE_REGISTRY_KEY);

  EXPECT_TRUE(task_scheduler_internal::GrantReadAndExecuteToAuthenticatedUsers(object_name,
                                                                               SE_REGISTRY_KEY));

  const std::vector<Ace> after = AllowedAces(object_name, SE_REGISTRY_KEY);
  // Every entry the key had before must still be there, unchanged.
  for (const Ace& ace : before)
    EXPECT_NE(std::find(after.begin(), after.end(), ace), after.end()) << ace.sid;
  // The entries for the granted group must be exactly one: read and execute with no inheritance
  // flags.
  std::vector<Ace> granted;
  for (const Ace& ace : after) {
    if (ace.sid == L"S-1-5-11")
      granted.push_back(ace);
  }
  // Read and run, nothing more, and on this object alone.
  EXPECT_EQ(granted, (std::vector<Ace>{{L"S-1-5-11", GENERIC_READ | GENERIC_EXECUTE, 0}}));
  ::RegDeleteKeyW(HKEY_CURRENT_USER, path.c_str());
}

TEST(TaskSchedulerV1StateTest, StatusAndDisabledFlag) {
  using task_scheduler_internal::TaskStateFromV1;
  struct Case {
    HRESULT status;
    DWORD flags;
    TaskState state;
  };
  // Statuses outside the mapped set, a failure code included, must read as undetermined.
  const Case cases[] = {
      {SCHED_S_TASK_READY, 0, TaskState::kReady},
      {SCHED_S_TASK_HAS_NOT_RUN, 0, TaskState::kReady},
      {SCHED_S_TASK_RUNNING, 0, TaskState::kRunning},
      {SCHED_S_TASK_DISABLED, 0, TaskState::kDisabled},
      {SCHED_S_TASK_NO_MORE_RUNS, 0, TaskState::kNoFurtherRuns},
      {SCHED_S_TASK_NOT_SCHEDULED, 0, TaskState::kNoFurtherRuns},
      {SCHED_S_TASK_NO_VALID_TRIGGERS, 0, TaskState::kNoFurtherRuns},
      {SCHED_S_TASK_TERMINATED, 0, TaskState::kUndetermined},
      {E_FAIL, 0, TaskState::kUndetermined},
      // A saved disabled flag shows before the status does; a run in progress still shows.
      {SCHED_S_TASK_HAS_NOT_RUN, TASK_FLAG_DISABLED, TaskState::kDisabled},
      {SCHED_S_TASK_RUNNING, TASK_FLAG_DISABLED, TaskState::kRunning},
  };
  for (const Case& c : cases) {
    // The status and flags are printed so a failing case can be told apart.
    EXPECT_EQ(TaskStateFromV1(c.status, c.flags), c.state)
        << std::hex << static_cast<unsigned long>(c.status) << " " << c.flags;
  }
}

}  // namespace
