#include "desktop/windows/installer/installer_steps_test_util.h"

#include <utility>

#include "base/base_paths.h"
#include "base/files/file_enumerator.h"
#include "base/files/file_util.h"
#include "base/path_service.h"

namespace installer_test {

namespace {

void CopyFolder(const base::FilePath& from, const base::FilePath& to) {
  ASSERT_TRUE(base::CreateDirectory(to));
  base::FileEnumerator enumerator(from, true,
                                  base::FileEnumerator::FILES | base::FileEnumerator::DIRECTORIES);
  for (base::FilePath path = enumerator.Next(); !path.empty(); path = enumerator.Next()) {
    const base::FilePath target = to.Append(path.value().substr(from.value().size() + 1));
    if (base::DirectoryExists(path)) {
      ASSERT_TRUE(base::CreateDirectory(target));
    } else {
      ASSERT_TRUE(base::CopyFile(path, target)) << path;
    }
  }
}

}  // namespace

base::FilePath TestDataFolder() {
  base::FilePath module;
  EXPECT_TRUE(base::PathService::Get(base::FILE_MODULE, &module));
  return module.DirName().Append(L"testdata");
}

bool FakeTaskScheduler::Init() {
  record_->calls.push_back("Init");
  return record_->init_succeeds;
}

bool FakeTaskScheduler::CreateTask(const ScheduledTask& task) {
  record_->calls.push_back("CreateTask");
  record_->created.push_back(task);
  return record_->create_succeeds;
}

void FakeTaskScheduler::DeleteStaleTasks() {
  record_->calls.push_back("DeleteStaleTasks");
}

void FakeTaskScheduler::DeleteTask(const std::wstring&) {
  record_->calls.push_back("DeleteTask");
}

void FakeTaskScheduler::SetDailyInterval(const std::wstring&, int) {
  record_->calls.push_back("SetDailyInterval");
}

void FakeTaskScheduler::SetTaskEnabled(const std::wstring&, bool) {
  record_->calls.push_back("SetTaskEnabled");
}

bool FakeTaskScheduler::RunTask(const std::wstring&, const std::vector<std::wstring>&) {
  record_->calls.push_back("RunTask");
  return false;
}

TaskState FakeTaskScheduler::GetTaskState(const std::wstring&) {
  record_->calls.push_back("GetTaskState");
  return TaskState::kNoSuchTask;
}

base::Time FakeTaskScheduler::GetLastRunTime(const std::wstring&) {
  record_->calls.push_back("GetLastRunTime");
  return base::Time();
}

InstallerStepsTest::InstallerStepsTest() = default;
InstallerStepsTest::~InstallerStepsTest() = default;

void InstallerStepsTest::SetUp() {
  InstallerTest::SetUp();
  InstallerStepHooks hooks;
  hooks.create_task_scheduler = [this] { return std::make_unique<FakeTaskScheduler>(&scheduler_); };
  hooks.pin_to_taskbar = [this](const base::FilePath& helper_folder,
                                const base::FilePath& shortcut) {
    pins_.push_back({helper_folder, shortcut});
    if (on_pin_)
      on_pin_(shortcut);
    return pin_succeeds_;
  };
  hooks.unpin_from_taskbar = [this](const base::FilePath& shortcut) {
    unpins_.push_back({shortcut, base::PathExists(shortcut)});
    return true;
  };
  hooks_ = std::make_unique<ScopedInstallerStepHooks>(std::move(hooks));
}

void InstallerStepsTest::TearDown() {
  if (running_program_overridden_)
    base::PathService::RemoveOverride(base::FILE_EXE);
  hooks_.reset();
  InstallerTest::TearDown();
}

void InstallerStepsTest::UseSamplePackage() {
  ASSERT_TRUE(base::DeletePathRecursively(package_folder_));
  CopyFolder(TestDataFolder().Append(L"sample_package"), package_folder_);
}

void InstallerStepsTest::SetRunningProgram(const base::FilePath& program) {
  ASSERT_TRUE(base::PathService::Override(base::FILE_EXE, program));
  running_program_overridden_ = true;
}

}  // namespace installer_test
