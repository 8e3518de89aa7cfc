#include "desktop/windows/installer/package_fetcher/downloaded_program.h"

#include <windows.h>

#include <string>

#include "base/base_paths.h"
#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/files/scoped_temp_dir.h"
#include "base/path_service.h"
#include "base/synchronization/lock.h"
#include "base/threading/thread.h"
#include "base/time/time.h"
#include "desktop/windows/installer/process_launch_lock.h"
#include "gtest/gtest.h"

namespace {

// Sets an environment variable of this process, which the programs it starts inherit.
class ScopedVariable {
 public:
  ScopedVariable(const wchar_t* name, const std::wstring& value) : name_(name) {
    ::SetEnvironmentVariableW(name, value.c_str());
  }
  ~ScopedVariable() { ::SetEnvironmentVariableW(name_, nullptr); }

 private:
  const wchar_t* name_;
};

class DownloadedProgramTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp_.CreateUniqueTempDir());
    base::FilePath exe_dir;
    ASSERT_TRUE(base::PathService::Get(base::DIR_EXE, &exe_dir));
    program_ = temp_.GetPath().Append(L"probe.exe");
    ASSERT_TRUE(base::CopyFile(exe_dir.Append(L"test_stand_in_program.exe"), program_));
  }

  base::CommandLine Query() const {
    base::CommandLine command_line(program_);
    command_line.AppendSwitch("internal-version");
    return command_line;
  }

  base::ScopedTempDir temp_;
  base::FilePath program_;
};

TEST_F(DownloadedProgramTest, CollectsTheOutputAndTheExitCode) {
  ScopedVariable version(L"VN_STAND_IN_INTERNAL_VERSION_PROBE", L"7.3");
  ScopedVariable exit_code_setting(L"VN_STAND_IN_EXIT_CODE_PROBE", L"4");
  std::string output = "stale";
  int exit_code = -1;
  EXPECT_TRUE(RunProgramForOutput(Query(), base::TimeDelta::FromSeconds(30), &output, &exit_code));
  EXPECT_EQ("7.3", output);
  EXPECT_EQ(4, exit_code);

  exit_code = -1;
  EXPECT_EQ(ProgramRun::kEnded, RunProgramToEnd(base::CommandLine(program_),
                                                base::TimeDelta::FromSeconds(30), &exit_code));
  EXPECT_EQ(4, exit_code);
}

TEST_F(DownloadedProgramTest, AMissingProgramFails) {
  const base::CommandLine missing(temp_.GetPath().Append(L"missing.exe"));
  std::string output;
  EXPECT_FALSE(RunProgramForOutput(missing, base::TimeDelta::FromSeconds(30), &output, nullptr));
  EXPECT_EQ(ProgramRun::kNotStarted,
            RunProgramToEnd(missing, base::TimeDelta::FromSeconds(30), nullptr));
}

// A program that never ends is ended at the deadline; the launch lock is free while it runs.
TEST_F(DownloadedProgramTest, AProgramThatDoesNotEndIsEndedAndTheLaunchLockIsFreeMeanwhile) {
  const std::wstring event_name =
      L"Local\\vn_downloaded_program_test_" + std::to_wstring(::GetCurrentProcessId());
  HANDLE never_set = ::CreateEventW(nullptr, TRUE, FALSE, event_name.c_str());
  ASSERT_TRUE(never_set);
  ScopedVariable wait(L"VN_STAND_IN_WAIT_EVENT_PROBE", event_name);
  ScopedVariable version(L"VN_STAND_IN_INTERNAL_VERSION_PROBE", L"7.3");

  for (bool with_output : {true, false}) {
    // While the program runs, another thread finds the lock free.
    base::Thread other("other launcher");
    ASSERT_TRUE(other.Start());
    bool lock_was_free = false;
    other.task_runner()->PostDelayedTask(
        FROM_HERE, base::BindOnce([](bool* free) {
          *free = GetProcessLaunchLock().Try();
          if (*free)
            GetProcessLaunchLock().Release();
        }, &lock_was_free),
        base::TimeDelta::FromMilliseconds(100));

    const base::TimeTicks start = base::TimeTicks::Now();
    std::string output;
    const bool ended =
        with_output
            ? RunProgramForOutput(Query(), base::TimeDelta::FromMilliseconds(700), &output, nullptr)
            : RunProgramToEnd(base::CommandLine(program_), base::TimeDelta::FromMilliseconds(700),
                              nullptr) == ProgramRun::kEnded;
    EXPECT_FALSE(ended) << with_output;
    // Well under the program's own minute.
    EXPECT_LT(base::TimeTicks::Now() - start, base::TimeDelta::FromSeconds(30)) << with_output;
    other.Stop();
    EXPECT_TRUE(lock_was_free) << with_output;
  }
  ::CloseHandle(never_set);
}

}  // namespace
