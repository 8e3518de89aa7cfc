// The folder-permission process: the host started with "set-folder-permission", as the backend
// starts it elevated, against a real folder and the events of a real installation.

#include <windows.h>

#include <string>
#include <vector>

#include "base/files/file_util.h"
#include "base/files/scoped_temp_dir.h"
#include "base/process/launch.h"
#include "base/win/scoped_handle.h"
#include "desktop/windows/installer/installer_object_names.h"
#include "desktop/windows/installer/service/security_utils.h"
#include "gtest/gtest.h"
#include "tests/scenario_util.h"

namespace {

class FolderPermissionProcessTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp_.CreateUniqueTempDir());
    folder_ = temp_.GetPath().Append(L"Programs\\Varnu");
    user_ = GetProcessUserSidString();
    ASSERT_FALSE(user_.empty());
    give_.Set(::CreateEventW(nullptr, FALSE, FALSE,
                             GetGiveInstallPermissionEventName(folder_).c_str()));
    undo_.Set(::CreateEventW(nullptr, FALSE, FALSE,
                             GetGiveInstallPermissionUndoEventName(folder_).c_str()));
    ASSERT_TRUE(give_.is_valid() && undo_.is_valid());
    backend_ = base::LaunchProcess(
        base::CommandLine(scenario::BinDir().Append(L"installer_sleeping_program.exe")),
        base::LaunchOptions());
    ASSERT_TRUE(backend_.IsValid());
  }
  void TearDown() override { backend_.Terminate(0, true); }

  base::Process Start(const std::vector<std::wstring>& arguments) {
    base::CommandLine command_line(scenario::EditionDir("varnu").Append(L"installer.exe"));
    command_line.AppendSwitchPath("set-folder-permission", folder_);
    for (const std::wstring& argument : arguments)
      command_line.AppendArgNative(argument);
    base::LaunchOptions options;
    options.environment[L"TMP"] = temp_.GetPath().value();
    options.environment[L"TEMP"] = temp_.GetPath().value();
    return base::LaunchProcess(command_line, options);
  }

  static int WaitForEnd(base::Process& process) {
    int exit_code = -1;
    EXPECT_TRUE(process.WaitForExitWithTimeout(std::chrono::seconds(60), &exit_code));
    return exit_code;
  }

  std::wstring ParentPid() const { return L"--parent-pid=" + std::to_wstring(backend_.Pid()); }

  base::ScopedTempDir temp_;
  base::FilePath folder_;
  std::wstring user_;
  base::win::ScopedHandle give_;
  base::win::ScopedHandle undo_;
  base::Process backend_;
};

// What the process refuses ends it quietly: no folder, no event.
TEST_F(FolderPermissionProcessTest, RefusalsLeaveEverythingAsItWas) {
  const struct {
    const char* name;
    std::vector<std::wstring> arguments;
  } kCases[] = {
      {"no user", {ParentPid()}},
      {"a user by name instead of SID", {L"--permissions-for-user=root", ParentPid()}},
      {"a temporary grant without the backend to outlive", {L"--permissions-for-user=" + user_}},
      {"a backend that has ended", {L"--permissions-for-user=" + user_, L"--parent-pid=0"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    base::Process helper = Start(c.arguments);
    ASSERT_TRUE(helper.IsValid());
    EXPECT_EQ(0, WaitForEnd(helper));
    EXPECT_FALSE(base::PathExists(folder_));
    EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), ::WaitForSingleObject(give_.get(), 0));
  }
}

}  // namespace
