#include "desktop/windows/installer/service/task_scheduler_v2.h"

#include <gtest/gtest.h>
#include <oleauto.h>

#include <string>

#include "base/command_line.h"
#include "base/files/file_path.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/utf_string_conversions.h"
#include "desktop/windows/installer/service/user_utils.h"
#include "desktop/windows/installer/service/xml_document.h"
#include "desktop/windows/rc_l10n_handler/test_log_capture.h"

// These run against the Task Scheduler 2.0 of the test system, which keeps a task's registration
// info and settings but not its triggers, actions or principal: tasks with a time or logon trigger,
// or with the highest run level, cannot be registered there, so those plans are checked as data
// (task_scheduler_v2_plan_unittest.cc).

namespace {

using Microsoft::WRL::ComPtr;

const CLSID kClsidTaskScheduler = {0x0f87369f,
                                   0xa4e5,
                                   0x4cfc,
                                   {0xbd, 0x3e, 0x73, 0xe6, 0x15, 0x45, 0x72, 0xdd}};
const IID kIidTaskService = {0x2faba4c7,
                             0x4da9,
                             0x4013,
                             {0x96, 0x97, 0x20, 0xcc, 0x3f, 0xd4, 0x0f, 0x85}};

class TaskSchedulerV2Test : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    ASSERT_TRUE(scheduler_.Init());
    suffix_ = L"Test " +
              base::UTF8ToWide(testing::UnitTest::GetInstance()->current_test_info()->name()) +
              L" " + base::NumberToWString(static_cast<unsigned>(::GetCurrentProcessId()));
    ASSERT_TRUE(GetUserNameInFormat(&user_name_, NameSamCompatible));
  }

  void TearDown() override {
    scheduler_.DeleteTask(suffix_);
    ::CoUninitialize();
  }

  // A task that runs only on request, the form that the test system can register.
  ScheduledTask OnRequestTask(const std::wstring& description) const {
    ScheduledTask task;
    task.command_line =
        base::CommandLine(base::FilePath(L"C:\\Program Files\\Varnu\\launcher.exe"));
    task.command_line.AppendSwitch("scheduledautoupdate");
    task.command_line.AppendArg("$(Arg0)");
    task.name_suffix = suffix_;
    task.description = description;
    task.execution_time_limit_seconds = 3600;
    task.schedule_kind = ScheduleKind::kNoTimeTrigger;
    task.run_only_if_network_available = true;
    return task;
  }

  // The registered task's XML, read through the Task Scheduler's own interfaces; empty when there
  // is no such task.
  std::wstring RegisteredXml() const {
    ComPtr<ITaskService> service;
    ComPtr<ITaskFolder> root;
    ComPtr<IRegisteredTask> task;
    VARIANT empty;
    ::VariantInit(&empty);
    BSTR root_path = ::SysAllocString(L"\\");
    BSTR name = ::SysAllocString(GetTaskName(suffix_).c_str());
    BSTR xml = nullptr;
    std::wstring result;
    if (SUCCEEDED(::CoCreateInstance(kClsidTaskScheduler, nullptr, CLSCTX_INPROC_SERVER,
                                     kIidTaskService,
                                     reinterpret_cast<void**>(service.GetAddressOf()))) &&
        SUCCEEDED(service->Connect(empty, empty, empty, empty)) &&
        SUCCEEDED(service->GetFolder(root_path, &root)) && SUCCEEDED(root->GetTask(name, &task)) &&
        SUCCEEDED(task->get_Xml(&xml)) && xml) {
      result = xml;
    }
    ::SysFreeString(xml);
    ::SysFreeString(name);
    ::SysFreeString(root_path);
    return result;
  }

  // What this system's Task Scheduler answers when a new definition is asked for a trigger of
  // |type|.
  static HRESULT CreateTriggerResult(TASK_TRIGGER_TYPE2 type) {
    ComPtr<ITaskService> service;
    ComPtr<ITaskDefinition> definition;
    ComPtr<ITriggerCollection> triggers;
    ComPtr<ITrigger> trigger;
    VARIANT empty;
    ::VariantInit(&empty);
    HRESULT hr = ::CoCreateInstance(kClsidTaskScheduler, nullptr, CLSCTX_INPROC_SERVER,
                                    kIidTaskService,
                                    reinterpret_cast<void**>(service.GetAddressOf()));
    if (SUCCEEDED(hr)) hr = service->Connect(empty, empty, empty, empty);
    if (SUCCEEDED(hr)) hr = service->NewTask(0, &definition);
    if (SUCCEEDED(hr)) hr = definition->get_Triggers(&triggers);
    if (SUCCEEDED(hr)) hr = triggers->Create(type, &trigger);
    return hr;
  }

  TaskSchedulerV2 scheduler_;
  std::wstring suffix_;
  std::wstring user_name_;
};

TEST_F(TaskSchedulerV2Test, RegistersInfoAndSettings) {
  ASSERT_TRUE(scheduler_.CreateTask(OnRequestTask(L"Keeps Varnu up to date")));

  EXPECT_EQ(scheduler_.GetTaskState(suffix_), TaskState::kReady);
  const std::wstring xml = RegisteredXml();
  for (const std::wstring& element : {
           L"<Author>" + user_name_ + L"</Author>",
           std::wstring(L"<Description>Keeps Varnu up to date</Description>"),
           std::wstring(L"<ExecutionTimeLimit>PT3600S</ExecutionTimeLimit>"),
           std::wstring(L"<MultipleInstancesPolicy>IgnoreNew</MultipleInstancesPolicy>"),
           std::wstring(L"<RunOnlyIfNetworkAvailable>true</RunOnlyIfNetworkAvailable>"),
           std::wstring(L"<StopIfGoingOnBatteries>false</StopIfGoingOnBatteries>"),
           std::wstring(L"<DisallowStartIfOnBatteries>false</DisallowStartIfOnBatteries>"),
           std::wstring(L"<StartWhenAvailable>true</StartWhenAvailable>"),
       }) {
    EXPECT_NE(xml.find(element), std::wstring::npos) << element << " in\n" << xml;
  }
  // Only run-once tasks expire.
  EXPECT_EQ(xml.find(L"DeleteExpiredTaskAfter"), std::wstring::npos) << xml;
}

TEST_F(TaskSchedulerV2Test, CreatingAnExistingTaskReplacesIt) {
  ASSERT_TRUE(scheduler_.CreateTask(OnRequestTask(L"First")));
  ASSERT_TRUE(scheduler_.CreateTask(OnRequestTask(L"Second")));

  const std::wstring xml = RegisteredXml();
  EXPECT_NE(xml.find(L"<Description>Second</Description>"), std::wstring::npos) << xml;
  EXPECT_EQ(xml.find(L"First"), std::wstring::npos) << xml;
}

TEST_F(TaskSchedulerV2Test, DeleteTaskRemovesIt) {
  ASSERT_TRUE(scheduler_.CreateTask(OnRequestTask(L"Doomed")));
  scheduler_.DeleteTask(suffix_);

  EXPECT_EQ(scheduler_.GetTaskState(suffix_), TaskState::kNoSuchTask);
  EXPECT_TRUE(RegisteredXml().empty());
}

TEST_F(TaskSchedulerV2Test, TaskThatHasNotRunHasNoLastRunTime) {
  ASSERT_TRUE(scheduler_.CreateTask(OnRequestTask(L"Never run")));

  EXPECT_TRUE(scheduler_.GetLastRunTime(suffix_).is_null());
}

TEST_F(TaskSchedulerV2Test, MissingTask) {
  EXPECT_EQ(scheduler_.GetTaskState(suffix_), TaskState::kNoSuchTask);
  EXPECT_TRUE(scheduler_.GetLastRunTime(suffix_).is_null());
  EXPECT_FALSE(scheduler_.RunTask(suffix_, {}));
  EXPECT_FALSE(scheduler_.RunTask(suffix_, {L"--a", L"b c"}));
  // Nothing to change, and nothing made.
  scheduler_.SetTaskEnabled(suffix_, false);
  scheduler_.SetDailyInterval(suffix_, 3);
  scheduler_.DeleteTask(suffix_);
  EXPECT_EQ(scheduler_.GetTaskState(suffix_), TaskState::kNoSuchTask);
}

TEST_F(TaskSchedulerV2Test, RunOncePlanIsDeletedRightAfterRegistration) {
  TaskPlan plan =
      BuildTaskPlan(OnRequestTask(L"Once"), {.user_name = user_name_, .now = base::Time::Now()});
  // The registration trigger that would have started it is left out: the test system cannot make
  // it.
  plan.delete_after_registration = true;

  EXPECT_TRUE(scheduler_.RegisterTaskPlan(plan));
  EXPECT_EQ(scheduler_.GetTaskState(suffix_), TaskState::kNoSuchTask);
}

TEST_F(TaskSchedulerV2Test, AccessListStepDoesNotUndoTheRegistration) {
  TaskPlan plan =
      BuildTaskPlan(OnRequestTask(L"Shared"), {.user_name = user_name_, .now = base::Time::Now()});
  plan.security_descriptor = L"D:(A;;GRGX;;;AU)";

  // Whether the test system applies the access list or not, the task stands.
  EXPECT_TRUE(scheduler_.RegisterTaskPlan(plan));
  EXPECT_EQ(scheduler_.GetTaskState(suffix_), TaskState::kReady);
}

// A plan that the Task Scheduler refuses before its registration says in the log which step failed
// with which code (a trigger that the system cannot make: here one of a type that does not exist,
// as the logon trigger is on a system without it).
TEST_F(TaskSchedulerV2Test, AFailingStepIsLoggedWithItsResultCode) {
  TaskPlan plan =
      BuildTaskPlan(OnRequestTask(L"Refused"), {.user_name = user_name_, .now = base::Time::Now()});
  TaskTriggerPlan trigger;
  trigger.type = static_cast<TASK_TRIGGER_TYPE2>(100);
  trigger.id = L"Odd run";
  plan.triggers.push_back(trigger);
  const HRESULT refusal = CreateTriggerResult(trigger.type);
  ASSERT_TRUE(FAILED(refusal)) << "this system makes a trigger of type 100";

  rc_l10n::ScopedLogCapture log;
  EXPECT_FALSE(scheduler_.RegisterTaskPlan(plan));
  EXPECT_TRUE(log.Has(logging::LOGGING_ERROR,
                      "Failed creating the trigger \"Odd run\" of type 100: " +
                          task_scheduler_internal::ResultCodeText(refusal)))
      << log.All();
  EXPECT_EQ(scheduler_.GetTaskState(suffix_), TaskState::kNoSuchTask);
}

// The test system's Task Scheduler has no automation interface; MSXML's element is a dual interface
// whose text property is set the same way.
TEST(TaskSchedulerV2DispatchTest, SetsTextPropertyByName) {
  ASSERT_TRUE(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  {
    ComPtr<IXMLDOMDocument> document;
    ASSERT_TRUE(CreateXmlDocument(&document, nullptr));
    BSTR xml = ::SysAllocString(L"<trigger/>");
    VARIANT_BOOL loaded = VARIANT_FALSE;
    ASSERT_TRUE(SUCCEEDED(document->loadXML(xml, &loaded)));
    ::SysFreeString(xml);
    ASSERT_EQ(loaded, VARIANT_TRUE);
    ComPtr<IXMLDOMElement> element;
    ASSERT_TRUE(SUCCEEDED(document->get_documentElement(&element)));

    EXPECT_TRUE(SUCCEEDED(
        task_scheduler_internal::PutDispatchText(element.Get(), L"text", L"PT5M, as \"said\"")));
    EXPECT_FALSE(SUCCEEDED(
        task_scheduler_internal::PutDispatchText(element.Get(), L"NoSuchProperty", L"x")));

    BSTR text = nullptr;
    ASSERT_TRUE(SUCCEEDED(element->get_text(&text)));
    EXPECT_STREQ(text, L"PT5M, as \"said\"");
    ::SysFreeString(text);
  }
  ::CoUninitialize();
}

TEST(TaskSchedulerV2StateTest, RegisteredStates) {
  using task_scheduler_internal::TaskStateFromV2;
  EXPECT_EQ(TaskStateFromV2(TASK_STATE_UNKNOWN), TaskState::kUndetermined);
  EXPECT_EQ(TaskStateFromV2(TASK_STATE_DISABLED), TaskState::kDisabled);
  EXPECT_EQ(TaskStateFromV2(TASK_STATE_QUEUED), TaskState::kReady);
  EXPECT_EQ(TaskStateFromV2(TASK_STATE_READY), TaskState::kReady);
  EXPECT_EQ(TaskStateFromV2(TASK_STATE_RUNNING), TaskState::kRunning);
}

}  // namespace
