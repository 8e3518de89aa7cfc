#include "desktop/windows/installer/installer_steps_test_util.h"

#include <windows.h>

#include <utility>

#include "base/base_paths.h"
#include "base/files/file_enumerator.h"
#include "base/files/file_util.h"
#include "base/path_service.h"
#include "base/strings/string_split.h"
#include "base/win/registry.h"

namespace installer_test {

namespace {

// Copies recursively by rebasing each enumerated path: the prefix |from| and one separator are
// stripped, so with |from| C:\a the path C:\a\b\c.txt becomes |to|\b\c.txt.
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

// The machine's code-signing setup, which the signer check reads from the registry: the crypto
// providers and the certificate stores (the test root is in the user's Root store).
const struct {
  HKEY hive;
  const wchar_t* path;
} kSigningKeys[] = {
    {HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Cryptography"},
    {HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\SystemCertificates"},
    {HKEY_CURRENT_USER, L"Software\\Microsoft\\SystemCertificates"},
};

}  // namespace

// Resolved from the test module, not from DIR_EXE, because InstallerTest overrides DIR_EXE to
// point at the package folder.
base::FilePath TestDataFolder() {
  base::FilePath module;
  EXPECT_TRUE(base::PathService::Get(base::FILE_MODULE, &module));
  return module.DirName().Append(L"testdata");
}

// Answers with init_succeeds, so a test can make scheduler initialization fail; the call is
// recorded either way.
bool FakeTaskScheduler::Init() {
  record_->calls.push_back("Init");
  return record_->init_succeeds;
}

// Keeps a copy of the task so a test can check its fields after the step has run.
bool FakeTaskScheduler::CreateTask(const ScheduledTask& task) {
  record_->calls.push_back("CreateTask");
  record_->created.push_back(task);
  return record_->create_succeeds;
}

void FakeTaskScheduler::DeleteStaleTasks() {
  record_->calls.push_back("DeleteStaleTasks");
}

void FakeTaskScheduler::DeleteTask(const std::wstring& name_suffix) {
  record_->calls.push_back("DeleteTask");
  record_->deleted.push_back(name_suffix);
}

void FakeTaskScheduler::SetDailyInterval(const std::wstring&, int) {
  record_->calls.push_back("SetDailyInterval");
}

void FakeTaskScheduler::SetTaskEnabled(const std::wstring&, bool) {
  record_->calls.push_back("SetTaskEnabled");
}

// Always reports failure, and records no parameters.
bool FakeTaskScheduler::RunTask(const std::wstring&, const std::vector<std::wstring>&) {
  record_->calls.push_back("RunTask");
  return false;
}

// Every task reads as absent, whatever the name.
TaskState FakeTaskScheduler::GetTaskState(const std::wstring&) {
  record_->calls.push_back("GetTaskState");
  return TaskState::kNoSuchTask;
}

// Returns a null base::Time, as for a task that has never run.
base::Time FakeTaskScheduler::GetLastRunTime(const std::wstring&) {
  record_->calls.push_back("GetLastRunTime");
  return base::Time();
}

InstallerStepsTest::InstallerStepsTest() = default;
InstallerStepsTest::~InstallerStepsTest() = default;

void InstallerStepsTest::SetUp() {
  // Opened before the registry is redirected, to be copied into the private one.
  std::vector<base::win::RegKey> signing_keys;
  // Opened before InstallerTest::SetUp redirects the hives, so these handles refer to the real
  // registry.
  for (const auto& key : kSigningKeys)
    signing_keys.emplace_back(key.hive, key.path, KEY_READ);
  InstallerTest::SetUp();
  for (size_t i = 0; i < signing_keys.size(); ++i) {
    // A key that is missing on this machine is skipped instead of failing the test.
    if (!signing_keys[i].Valid())
      continue;
    // Opened with write access after redirection, so it refers to the private hive; RegCopyTreeW
    // fills it from the real key.
    base::win::RegKey copy(kSigningKeys[i].hive, kSigningKeys[i].path, KEY_ALL_ACCESS);
    ASSERT_EQ(ERROR_SUCCESS, ::RegCopyTreeW(signing_keys[i].Handle(), nullptr, copy.Handle()))
        << kSigningKeys[i].path;
  }
  InstallerStepHooks hooks;
  // Each created scheduler writes into the same scheduler_ record, so calls from several
  // schedulers appear in one ordered list.
  hooks.create_task_scheduler = [this] { return std::make_unique<FakeTaskScheduler>(&scheduler_); };
  hooks.pin_to_taskbar = [this](const base::FilePath& helper_folder,
                                const base::FilePath& shortcut) {
    pins_.push_back({helper_folder, shortcut});
    if (on_pin_)
      on_pin_(shortcut);
    // The pin is recorded and on_pin_ has run before the step sees pin_succeeds_.
    return pin_succeeds_;
  };
  hooks.unpin_from_taskbar = [this](const base::FilePath& shortcut) {
    // Records whether the shortcut still existed at unpin time, which shows the order of unpinning
    // and deletion.
    unpins_.push_back({shortcut, base::PathExists(shortcut)});
    return true;
  };
  // Stacked over InstallerTest's no-scheduler scope; every member is set, so nothing is inherited
  // from it.
  hooks_ = std::make_unique<ScopedInstallerStepHooks>(std::move(hooks));
  firewall_ = new FakeFirewallPolicy();
  firewall_objects_ = std::make_unique<internal::ScopedFirewallComObjectsForTesting>(
      FakeFirewallComObjects(firewall_));
  ASSERT_TRUE(stand_in_folder_.CreateUniqueTempDir());
  SetStandInSetting(L"LOG", stand_in_folder_.GetPath().Append(L"command_lines.txt").value());
  SetStandInSetting(L"LOG_VARNU",
                    stand_in_folder_.GetPath().Append(L"browser_command_lines.txt").value());
}

// Undoes SetUp in reverse order.
void InstallerStepsTest::TearDown() {
  if (running_program_overridden_)
    base::PathService::RemoveOverride(base::FILE_EXE);
  // Must end before InstallerTest::TearDown resets its own outer hook scope, because each scope
  // restores the pointer it saved.
  hooks_.reset();
  InstallerTest::TearDown();
  // Clears every VN_STAND_IN_ variable set during the test, so none reaches the next test.
  for (const std::wstring& variable : stand_in_variables_)
    ::SetEnvironmentVariableW(variable.c_str(), nullptr);
  firewall_objects_.reset();
  firewall_.Reset();
}

void InstallerStepsTest::UseSamplePackage() {
  // Deletes the folder WritePackage created, so only the sample files remain.
  ASSERT_TRUE(base::DeletePathRecursively(package_folder_));
  CopyFolder(TestDataFolder().Append(L"sample_package"), package_folder_);
}

void InstallerStepsTest::SetRunningProgram(const base::FilePath& program) {
  ASSERT_TRUE(base::PathService::Override(base::FILE_EXE, program));
  running_program_overridden_ = true;
}

void InstallerStepsTest::UseSampleComponents() {
  CopyFolder(TestDataFolder().Append(L"sample_components"), root().Append(L"sample_components"));
}

void InstallerStepsTest::SetStandInSetting(const std::wstring& setting, const std::wstring& value) {
  // For example, "EXIT_CODE" becomes the variable VN_STAND_IN_EXIT_CODE, which is remembered so
  // TearDown can remove it.
  const std::wstring variable = L"VN_STAND_IN_" + setting;
  ASSERT_TRUE(::SetEnvironmentVariableW(variable.c_str(), value.c_str()));
  stand_in_variables_.push_back(variable);
}

namespace {

std::vector<std::string> ReadLines(const base::FilePath& file) {
  std::string text;
  base::ReadFileToString(file, &text);
  // A missing file yields an empty vector. Empty pieces, such as the one after the final newline,
  // are dropped, and a trailing '\r' is kept.
  return base::SplitString(text, "\n", base::KEEP_WHITESPACE, base::SPLIT_WANT_NONEMPTY);
}

}  // namespace

std::vector<std::string> InstallerStepsTest::StandInCommandLines() const {
  return ReadLines(stand_in_folder_.GetPath().Append(L"command_lines.txt"));
}

std::vector<std::string> InstallerStepsTest::BrowserCommandLines() const {
  return ReadLines(stand_in_folder_.GetPath().Append(L"browser_command_lines.txt"));
}

// Polls up to 3000 times at 10 ms intervals, about 30 seconds in all. If fewer than |count| lines
// have appeared by then, it returns what it has, so the caller must check the size.
std::vector<std::string> InstallerStepsTest::WaitForStandInCommandLines(size_t count) const {
  std::vector<std::string> lines = StandInCommandLines();
  for (int i = 0; i < 3000 && lines.size() < count; ++i) {
    ::Sleep(10);
    lines = StandInCommandLines();
  }
  return lines;
}

}  // namespace installer_test
