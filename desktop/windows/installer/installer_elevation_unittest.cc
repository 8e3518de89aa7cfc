// The Installer's decisions to elevate or to ask for the folder-permission process, over the facts
// of the system that Wine cannot show (a user who is no administrator, a folder the user may not
// write, an elevation prompt that is refused).

#include <windows.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/files/file_util.h"
#include "base/path_service.h"
#include "base/process/launch.h"
#include "base/strings/utf_string_conversions.h"
#include "base/test/start_process.h"
#include "base/win/registry.h"
#include "desktop/windows/crash_reporter/crash_client.h"
#include "desktop/windows/installer/installer_object_names.h"
#include "desktop/windows/installer/installer_test_util.h"
#include "desktop/windows/installer/system_facts.h"
#include "gtest/gtest.h"

namespace installer_test {
namespace {

using Strings = std::vector<std::string>;

base::FilePath TestBinFolder() {
  base::FilePath exe;
  base::PathService::Get(base::FILE_MODULE, &exe);
  return exe.DirName();
}

// What the elevation prompt's process does.
enum class Elevated {
  kRefused,          // the prompt is refused
  kExits0,           // the elevated instance did the work
  kExits1,           // the elevated instance failed
  kGrants,           // the folder-permission process gives access and stays
  kEndsWithoutGrant  // the folder-permission process ends without giving access
};

class ElevationTest : public InstallerTest {
 protected:
  // Replaces the system's answers: the user, the folder's access and the elevation prompt.
  void UseFacts(bool linked_admin, bool writable, Elevated elevated) {
    writable_ = writable;
    SystemFacts facts;
    facts.is_user_admin = [this, linked_admin](bool linked) {
      return admin_ || (linked && linked_admin);
    };
    facts.has_file_access = [this](const base::FilePath&, ACCESS_MASK) { return writable_; };
    facts.grant_file_access = [this](const base::FilePath&, ACCESS_MASK) { return writable_; };
    facts.launch_elevated = [this, elevated](const base::FilePath& program,
                                             const std::wstring& parameters,
                                             base::Process* process) {
      launched_.push_back(parameters);
      EXPECT_EQ(base::FilePathCompareKey(OwnProgram()), base::FilePathCompareKey(program));
      base::CommandLine child(TestBinFolder().Append(L"base_test_echo_args.exe"));
      switch (elevated) {
        case Elevated::kRefused:
          ::SetLastError(ERROR_CANCELLED);
          return false;
        case Elevated::kExits0:
        case Elevated::kEndsWithoutGrant:
          child.AppendSwitchASCII("exit-code", "0");
          break;
        case Elevated::kExits1:
          child.AppendSwitchASCII("exit-code", "1");
          break;
        case Elevated::kGrants: {
          child = base::CommandLine(TestBinFolder().Append(L"installer_sleeping_program.exe"));
          // The folder as the installer names it (an existing one by its long name).
          const base::FilePath folder =
              base::CommandLine::FromString(L"installer.exe " + parameters)
                  .GetSwitchValuePath("set-folder-permission");
          undo_.Set(::OpenEventW(EVENT_ALL_ACCESS, FALSE,
                                 GetGiveInstallPermissionUndoEventName(folder).c_str()));
          base::win::ScopedHandle give(::OpenEventW(
              EVENT_ALL_ACCESS, FALSE, GetGiveInstallPermissionEventName(folder).c_str()));
          EXPECT_TRUE(undo_.is_valid() && give.is_valid()) << parameters;
          writable_ = true;
          ::SetEvent(give.get());
          break;
        }
      }
      *process = base::test::StartProcess(child, base::LaunchOptions());
      if (elevated == Elevated::kGrants)
        processes_.push_back(process->Duplicate());
      return process->IsValid();
    };
    facts_override_.reset();
    facts_override_ = std::make_unique<ScopedSystemFacts>(std::move(facts));
  }

  void TearDown() override {
    facts_override_.reset();
    InstallerTest::TearDown();
  }

  static base::FilePath OwnProgram() {
    base::FilePath exe;
    base::PathService::Get(base::FILE_EXE, &exe);
    return exe;
  }

  bool writable_ = true;
  std::vector<std::wstring> launched_;
  base::win::ScopedHandle undo_;
  std::unique_ptr<ScopedSystemFacts> facts_override_;
};

bool Contains(const std::wstring& text, const std::wstring& part) {
  return text.find(part) != std::wstring::npos;
}

TEST_F(ElevationTest, DecisionsOverTheSystemFacts) {
  const std::string started_new = "OnStartingNewMainProcess(0)";
  const std::string returned = "OnReturnedToPreviousMainProcess";
  const std::string terminated = "OnInstallerTerminated(0)";
  const struct {
    const char* name;
    bool linked_admin;
    bool writable;
    std::optional<DWORD> enable_lua;
    std::wstring switches;
    Elevated elevated;
    // The first calls and the last; an empty |first| when the run succeeds after its steps.
    Strings first;
    std::string last;
    // Switches of the elevated process, when one is started.
    std::vector<std::wstring> launched_with;
  } kCases[] = {
      {"all users: the elevated instance installs", false, true, std::nullopt, L"--allusers=1",
       Elevated::kExits0, {started_new, returned}, "OnSuccess",
       {L"--run-elevated", L"--parent-pid=" + std::to_wstring(::GetCurrentProcessId())}},
      {"all users: the elevated instance fails", false, true, std::nullopt, L"--allusers=1",
       Elevated::kExits1,
       {started_new, returned, "OnError(37055,,Installer process did not complete successfully.)"},
       terminated, {L"--run-elevated"}},
      {"all users: the prompt is refused", false, true, std::nullopt, L"--allusers=1",
       Elevated::kRefused, {started_new, "OnError(37061,,Elevated installation failed.)"},
       terminated, {L"--run-elevated"}},
      {"all users with UAC switched off", false, true, DWORD{0}, L"--allusers=1",
       Elevated::kExits0, {"OnError(37061,,Elevated installation failed.)"}, terminated, {}},
      {"UAC switched off stops nobody who is an administrator behind a limited token", true, true,
       DWORD{0}, L"--allusers=1", Elevated::kExits0, {started_new, returned}, "OnSuccess",
       {L"--run-elevated"}},
      {"UAC switched on", false, true, DWORD{1}, L"--allusers=1", Elevated::kExits0,
       {started_new, returned}, "OnSuccess", {L"--run-elevated"}},
      {"an elevated instance that still lacks the rights does not elevate again", false, true,
       std::nullopt, L"--allusers=1 --run-elevated", Elevated::kExits0,
       {"OnError(37061,,Elevated installation failed.)"}, terminated, {}},
      {"a folder the user may not write: temporary access", false, false, std::nullopt, L"",
       Elevated::kGrants, {}, "OnSuccess",
       {L"--set-folder-permission=", L"--permissions-for-user=S-1-",
        L"--parent-pid=" + std::to_wstring(::GetCurrentProcessId())}},
      {"a folder the user may not write: the permission process gives nothing", false, false,
       std::nullopt, L"", Elevated::kEndsWithoutGrant,
       {"OnError(37055,,The process for giving us write permission to the installer folder "
        "didn't complete successfully)"},
       terminated, {L"--set-folder-permission="}},
      {"a folder the user may not write: the prompt is refused", false, false, std::nullopt, L"",
       Elevated::kRefused,
       {"OnError(37061,,Failed to elevate the process to give us write permissions to "
        "installation folder)"},
       terminated, {L"--set-folder-permission="}},
      {"a folder an administrator behind a limited token may not write: elevated instance",
       true, false, std::nullopt, L"", Elevated::kExits0, {started_new, returned}, "OnSuccess",
       {L"--run-elevated"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    launched_.clear();
    undo_.Close();
    admin_ = false;
    base::win::RegKey policy(HKEY_LOCAL_MACHINE,
                             L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System",
                             KEY_ALL_ACCESS);
    if (c.enable_lua)
      ASSERT_EQ(ERROR_SUCCESS, policy.WriteValue(L"EnableLUA", *c.enable_lua));
    else
      policy.DeleteValue(L"EnableLUA");
    UseFacts(c.linked_admin, c.writable, c.elevated);
    base::DeletePathRecursively(install_folder_);
    SetSwitches(c.switches);
    const RunOutcome outcome = RunInstaller(MakeSettings());

    ASSERT_FALSE(outcome.calls.empty());
    if (c.first.empty()) {
      EXPECT_EQ("OnStarted", outcome.calls.front());
    } else {
      ASSERT_GE(outcome.calls.size(), c.first.size());
      EXPECT_EQ(c.first, Strings(outcome.calls.begin(), outcome.calls.begin() + c.first.size()));
    }
    EXPECT_EQ(c.last, outcome.calls.back()) << testing::PrintToString(outcome.calls);
    // An operation ends once.
    EXPECT_EQ(1, std::count_if(outcome.calls.begin(), outcome.calls.end(),
                               [](const std::string& call) {
                                 return call == "OnSuccess" || call.rfind("OnInstallerTerm", 0) == 0;
                               }));
    if (c.launched_with.empty()) {
      EXPECT_TRUE(launched_.empty());
    } else {
      ASSERT_EQ(1u, launched_.size());
      for (const std::wstring& part : c.launched_with)
        EXPECT_TRUE(Contains(launched_[0], part)) << launched_[0] << " lacks " << part;
    }
    // A temporary grant ends with the operation.
    if (c.elevated == Elevated::kGrants) {
      ASSERT_TRUE(undo_.is_valid());
      EXPECT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(undo_.get(), 0));
      EXPECT_FALSE(Contains(launched_[0], L"--permanent-permissions"));
    }
  }
}

// The elevated instance ended well, but the package's installer that this process then ran
// failed: that failure is the outcome, and no success follows it.
TEST_F(ElevationTest, AnElevatedRunThatHandedOverToThePackageEndsOnce) {
  const base::FilePath package = root().Append(L"Downloaded");
  ASSERT_TRUE(base::CreateDirectory(package));
  ASSERT_TRUE(base::CopyFile(TestBinFolder().Append(L"installer_service_command_line_recorder.exe"),
                             package.Append(L"installer.exe")));
  const base::FilePath recorded = root().Append(L"recorded.txt");
  ASSERT_TRUE(::SetEnvironmentVariableW(L"VN_RECORDER_OUTPUT", recorded.value().c_str()));

  for (const int exit_code : {5, 0}) {
    SCOPED_TRACE(exit_code);
    launched_.clear();
    base::DeleteFile(recorded);
    ASSERT_TRUE(::SetEnvironmentVariableW(L"VN_RECORDER_EXIT_CODE",
                                          std::to_wstring(exit_code).c_str()));
    admin_ = false;
    UseFacts(false, true, Elevated::kExits0);
    SetSwitches(L"--allusers=1 --crash-reporter-pid=77 --wait-for-package=\"" + package.value() +
                L"\"");
    // What the process's start-up took from that switch.
    crash_reporter::SetCrashReporterPid(77);
    Settings* settings = MakeSettings();
    // The package was ready before the elevated instance ended.
    base::win::ScopedHandle ready(::CreateEventW(
        nullptr, TRUE, TRUE, GetPackageReadyEventName(install_folder_).c_str()));
    ASSERT_TRUE(ready.is_valid());
    const RunOutcome outcome = RunInstaller(settings);

    const std::string end = exit_code == 0
                                ? "OnSuccess"
                                : "OnError(37055,,Installer process did not complete "
                                  "successfully.)";
    Strings expected = {"OnStartingNewMainProcess(0)", "OnReturnedToPreviousMainProcess",
                        "OnStartingNewMainProcess(0)", "OnReturnedToPreviousMainProcess", end};
    if (exit_code != 0)
      expected.push_back("OnInstallerTerminated(0)");
    EXPECT_EQ(expected, outcome.calls);
    ASSERT_EQ(1u, launched_.size());
    EXPECT_TRUE(Contains(launched_[0], L"--wait-for-package=")) << launched_[0];

    std::string command_line;
    ASSERT_TRUE(base::ReadFileToString(recorded, &command_line));
    EXPECT_NE(std::string::npos, command_line.find("--post-elevated-install-tasks"))
        << command_line;
    EXPECT_NE(std::string::npos, command_line.find("--crash-reporter-pid=77")) << command_line;
  }
  crash_reporter::SetCrashReporterPid(0);
  ::SetEnvironmentVariableW(L"VN_RECORDER_OUTPUT", nullptr);
  ::SetEnvironmentVariableW(L"VN_RECORDER_EXIT_CODE", nullptr);
}

// The installation was interrupted while it waited for the package: a package that becomes ready
// afterwards is not handed to its installer, and the cancelled operation stays as it ended.
TEST_F(ElevationTest, APackageReadyAfterAnInterruptionIsNotRun) {
  const base::FilePath package = root().Append(L"Downloaded");
  ASSERT_TRUE(base::CreateDirectory(package));
  ASSERT_TRUE(base::CopyFile(TestBinFolder().Append(L"installer_service_command_line_recorder.exe"),
                             package.Append(L"installer.exe")));
  const base::FilePath recorded = root().Append(L"recorded.txt");
  ASSERT_TRUE(::SetEnvironmentVariableW(L"VN_RECORDER_OUTPUT", recorded.value().c_str()));
  admin_ = true;
  UseFacts(false, true, Elevated::kRefused);
  SetSwitches(L"--wait-for-package=\"" + package.value() + L"\"");
  Settings* settings = MakeSettings();
  base::win::ScopedHandle ready(::CreateEventW(
      nullptr, TRUE, FALSE, GetPackageReadyEventName(install_folder_).c_str()));
  ASSERT_TRUE(ready.is_valid());
  base::win::ScopedHandle interrupted(::OpenEventW(
      EVENT_MODIFY_STATE, FALSE, GetInstallationInterruptedEventName(install_folder_).c_str()));
  ASSERT_TRUE(interrupted.is_valid());
  ASSERT_TRUE(::SetEvent(interrupted.get()));

  const RunOutcome outcome =
      RunInstaller(settings, [&ready](Installer* installer, const std::string& call) {
        if (call != "OnInstallerTerminated(0)")
          return;
        // The package's event fires now, and its watcher reports it.
        ::SetEvent(ready.get());
        installer->OnObjectSignaled(ready.get());
      });
  EXPECT_EQ(Strings({"OnStarted", "OnInstallerTerminated(0)"}), outcome.calls);
  EXPECT_FALSE(base::PathExists(recorded));
  EXPECT_TRUE(launched_.empty());
  ::SetEnvironmentVariableW(L"VN_RECORDER_OUTPUT", nullptr);
}

// A signed installer does not hand the installation to a package installer that its check
// refuses: nothing is started and the wait for the package ends in the error. (Which programs the
// check lets through is shown by the check's own tests: the private registry of these tests lacks
// the system's signature-format registrations that it needs.)
TEST_F(ElevationTest, APackageInstallerThatTheCheckRefusesIsNotRun) {
  const base::FilePath signing = TestBinFolder().Append(L"testdata").Append(L"signing");
  const base::FilePath package = root().Append(L"Downloaded");
  ASSERT_TRUE(base::CreateDirectory(package));
  // A program that would end well if it ran.
  ASSERT_TRUE(
      base::CopyFile(signing.Append(L"other_signer.exe"), package.Append(L"installer.exe")));
  admin_ = true;
  UseFacts(false, true, Elevated::kRefused);
  SetSwitches(L"--wait-for-package=\"" + package.value() + L"\"");
  Settings* settings = MakeSettings();
  base::win::ScopedHandle ready(::CreateEventW(
      nullptr, TRUE, TRUE, GetPackageReadyEventName(install_folder_).c_str()));
  ASSERT_TRUE(ready.is_valid());
  // The running installer is a signed build (a 32-bit one: only its certificate table is read).
  ASSERT_TRUE(base::PathService::Override(base::FILE_EXE, signing.Append(L"pe32_signed.exe")));
  const RunOutcome outcome = RunInstaller(settings);
  base::PathService::RemoveOverride(base::FILE_EXE);
  EXPECT_EQ(Strings({"OnStarted",
                     "OnError(37055,,Failed to start installer process from the package folder.)",
                     "OnInstallerTerminated(0)"}),
            outcome.calls);
}

// The uninstallation leaves what it cannot delete to "k.bat", which this process starts, unless a
// folder-permission process that took a temporary grant back starts it.
TEST_F(ElevationTest, AnUninstallationLeavesTheBatchFileAndStartsIt) {
  admin_ = true;
  const InstallLog log = InstallPackage(install_folder_);
  const base::FilePath held = install_folder_.Append(log.subfolder).Append(L"varnu.dll");
  HoldFile(held);
  launched_batches_.clear();
  SetSwitches(L"--initial-pid=31337");
  const RunOutcome outcome = RunInstaller(MakeSettings(install_folder_, {.uninstall = true}));
  EXPECT_TRUE(outcome.succeeded) << testing::PrintToString(outcome.calls);

  const base::FilePath batch_file = install_folder_.Append(L"k.bat");
  ASSERT_EQ(std::vector<base::FilePath>{batch_file}, launched_batches_);
  std::string text;
  ASSERT_TRUE(base::ReadFileToString(batch_file, &text));
  CleanupBatch batch;
  ASSERT_TRUE(ParseCleanupBatch(text, install_folder_, &batch)) << text;
  EXPECT_EQ(::GetCurrentProcessId(), batch.backend_pid);
  EXPECT_EQ(31337u, batch.initial_pid);
  EXPECT_EQ(0u, batch.permission_pid);
  EXPECT_EQ(std::vector<base::FilePath>{held}, batch.files);
  EXPECT_EQ(std::set<std::wstring>{install_folder_.Append(log.subfolder).value()}, batch.folders);
  // The survey's address is one argument.
  ASSERT_EQ(1u, wmi_command_lines_.size());
  const std::wstring& survey = wmi_command_lines_[0];
  EXPECT_TRUE(Contains(survey, L"\\Internet Explorer\\iexplore.exe\" ")) << survey;
  EXPECT_TRUE(Contains(survey, L" \"https://survey.varnu.example/uninstall?version=")) << survey;
  EXPECT_EQ(L'"', survey.back()) << survey;
}

// A folder that the user may write only through the folder-permission process: a process that
// takes a temporary grant back starts "k.bat" itself (and is waited for by it); access given for
// good leaves the folder to the user, and this process starts the batch file.
TEST_F(ElevationTest, AnUninstallationThroughThePermissionProcessHasItsBatchFileStarted) {
  const struct {
    const char* name;
    std::wstring switches;
    bool started_here;
  } kCases[] = {
      {"temporary access", L"", false},
      {"access for good", L"--components=suite:suite", true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    facts_override_.reset();
    admin_ = false;
    InstallPackage(install_folder_);
    UseFacts(false, false, Elevated::kGrants);
    launched_.clear();
    launched_batches_.clear();
    SetSwitches(c.switches);
    const RunOutcome outcome = RunInstaller(MakeSettings(install_folder_, {.uninstall = true}));
    EXPECT_TRUE(outcome.succeeded) << testing::PrintToString(outcome.calls);
    ASSERT_EQ(1u, launched_.size());
    EXPECT_EQ(c.started_here, Contains(launched_[0], L"--permanent-permissions")) << launched_[0];

    const base::FilePath batch_file = install_folder_.Append(L"k.bat");
    EXPECT_EQ(c.started_here ? std::vector<base::FilePath>{batch_file}
                             : std::vector<base::FilePath>{},
              launched_batches_);
    std::string text;
    ASSERT_TRUE(base::ReadFileToString(batch_file, &text));
    CleanupBatch batch;
    ASSERT_TRUE(ParseCleanupBatch(text, install_folder_, &batch)) << text;
    ASSERT_FALSE(processes_.empty());
    EXPECT_EQ(processes_.back().Pid(), batch.permission_pid);

    for (base::Process& process : processes_)
      process.Terminate(0, true);
    processes_.clear();
    ASSERT_TRUE(base::DeletePathRecursively(install_folder_));
  }
}

}  // namespace
}  // namespace installer_test
