/*
 * Tests the two ways of running a downloaded program, using a test program that each test copies
 * to probe.exe in a fresh temporary directory. The program is steered through environment
 * variables that each test sets for its own duration and that the started program inherits. The
 * tests check that output and exit code come back, that a missing file fails without any wait,
 * that a program kept waiting is ended at a short deadline, and that the process-launch lock stays
 * free while a program runs. Where both runners apply, each is driven through the same case, once
 * with output collected and once without.
 */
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
#include "base/win/scoped_handle.h"
#include "desktop/windows/installer/process_launch_lock.h"
#include "gtest/gtest.h"

namespace {

// Sets an environment variable of this process, which the programs it starts inherit.
class ScopedVariable {
 public:
  // Only the pointer is kept, not a copy, so the name must outlive the object; every caller passes
  // a string literal.
  ScopedVariable(const wchar_t* name, const std::wstring& value) : name_(name) {
    ::SetEnvironmentVariableW(name, value.c_str());
  }
  // Passing null deletes the variable, so later programs and tests no longer see it.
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
    // The copy lives in the temporary directory, which goes with the fixture, so each test starts
    // from a fresh probe.exe.
    ASSERT_TRUE(base::CopyFile(exe_dir.Append(L"test_stand_in_program.exe"), program_));
  }

  base::CommandLine Query() const {
    base::CommandLine command_line(program_);
    // AppendSwitch adds it as --internal-version, the same query form the version check uses.
    command_line.AppendSwitch("internal-version");
    return command_line;
  }

  base::ScopedTempDir temp_;
  base::FilePath program_;
};

TEST_F(DownloadedProgramTest, CollectsTheOutputAndTheExitCode) {
  ScopedVariable version(L"VN_STAND_IN_INTERNAL_VERSION_PROBE", L"7.3");
  ScopedVariable exit_code_setting(L"VN_STAND_IN_EXIT_CODE_PROBE", L"4");
  // Starts non-empty so that the check for "7.3" also shows that RunProgramForOutput clears what
  // it was given.
  std::string output = "stale";
  int exit_code = -1;
  // A nonzero exit code still gives true: the result says only that the program ended in time.
  EXPECT_TRUE(RunProgramForOutput(Query(), base::TimeDelta::FromSeconds(30), &output, &exit_code));
  EXPECT_EQ("7.3", output);
  EXPECT_EQ(4, exit_code);

  exit_code = -1;
  // Runs without the switch; only the exit code is compared here.
  EXPECT_EQ(ProgramRun::kEnded, RunProgramToEnd(base::CommandLine(program_),
                                                base::TimeDelta::FromSeconds(30), &exit_code));
  EXPECT_EQ(4, exit_code);
}

TEST_F(DownloadedProgramTest, AMissingProgramFails) {
  const base::CommandLine missing(temp_.GetPath().Append(L"missing.exe"));
  std::string output;
  // A file that does not exist cannot be launched, so both runners fail before any wait, and a
  // null exit code pointer is accepted.
  EXPECT_FALSE(RunProgramForOutput(missing, base::TimeDelta::FromSeconds(30), &output, nullptr));
  EXPECT_EQ(ProgramRun::kNotStarted,
            RunProgramToEnd(missing, base::TimeDelta::FromSeconds(30), nullptr));
}

// A program that never ends is ended at the deadline and counts as failed.
TEST_F(DownloadedProgramTest, AProgramThatDoesNotEndIsEnded) {
  // The process ID in the name keeps test processes running at the same time from sharing the
  // event.
  const std::wstring event_name =
      L"Local\\vn_downloaded_program_test_" + std::to_wstring(::GetCurrentProcessId());
  // Manual-reset and created unset, and nothing in this test sets it, so the program given its
  // name below is expected to keep running.
  base::win::ScopedHandle never_set(::CreateEventW(nullptr, TRUE, FALSE, event_name.c_str()));
  ASSERT_TRUE(never_set.is_valid());
  ScopedVariable wait(L"VN_STAND_IN_WAIT_EVENT_PROBE", event_name);
  ScopedVariable version(L"VN_STAND_IN_INTERNAL_VERSION_PROBE", L"7.3");

  for (bool with_output : {true, false}) {
    const base::TimeTicks start = base::TimeTicks::Now();
    std::string output;
    // With a 700 ms deadline and a 20 ms poll, the runner ends the program soon after the deadline
    // passes.
    const bool ended =
        with_output
            ? RunProgramForOutput(Query(), base::TimeDelta::FromMilliseconds(700), &output, nullptr)
            : RunProgramToEnd(base::CommandLine(program_), base::TimeDelta::FromMilliseconds(700),
                              nullptr) == ProgramRun::kEnded;
    EXPECT_FALSE(ended) << with_output;
    // Well under the program's own minute.
    EXPECT_LT(base::TimeTicks::Now() - start, base::TimeDelta::FromSeconds(30)) << with_output;
  }
}

// While a started program runs, the launch lock is free: another thread takes it, and only then lets
// the program end. Were the lock held for the whole run, the program would run into its deadline.
TEST_F(DownloadedProgramTest, TheLaunchLockIsFreeWhileTheProgramRuns) {
  const std::wstring event_name =
      L"Local\\vn_downloaded_program_release_" + std::to_wstring(::GetCurrentProcessId());
  // Manual-reset, so once set it stays set until the next pass resets it.
  base::win::ScopedHandle release(::CreateEventW(nullptr, TRUE, FALSE, event_name.c_str()));
  ASSERT_TRUE(release.is_valid());
  ScopedVariable wait(L"VN_STAND_IN_WAIT_EVENT_PROBE", event_name);
  ScopedVariable version(L"VN_STAND_IN_INTERNAL_VERSION_PROBE", L"7.3");
  // The log appearing tells the other thread that the program is running, so the launch is over by
  // then.
  const base::FilePath started_log = temp_.GetPath().Append(L"started.log");
  ScopedVariable log(L"VN_STAND_IN_LOG_PROBE", started_log.value());

  for (bool with_output : {true, false}) {
    // Removed before each pass so that the second pass waits for its own program's log; the first
    // pass relies on base::DeleteFile succeeding for a path that does not exist.
    ASSERT_TRUE(base::DeleteFile(started_log));
    // The first pass left the event set; without a reset the second program would find it set at
    // once, and the lock would go untested.
    ASSERT_TRUE(::ResetEvent(release.get()));
    base::Thread other("other launcher");
    ASSERT_TRUE(other.Start());
    other.task_runner()->PostTask(
        FROM_HERE, base::BindOnce(
                       [](base::FilePath started_log, HANDLE release) {
                         // The program writes its log line once it runs.
                         const base::TimeTicks give_up =
                             base::TimeTicks::Now() + base::TimeDelta::FromSeconds(60);
                         // Bounded at 60 s so the thread still ends if no log ever appears.
                         while (!base::PathExists(started_log) && base::TimeTicks::Now() < give_up)
                           ::Sleep(10);
                         // This blocks while the runner holds the launch lock, and the program is
                         // released only after it, so a lock held through the run would leave the
                         // program waiting until its deadline and the run would fail.
                         GetProcessLaunchLock().Acquire();
                         GetProcessLaunchLock().Release();
                         ::SetEvent(release);
                       },
                       started_log, release.get()));

    int exit_code = -1;
    std::string output;
    const bool ended =
        with_output ? RunProgramForOutput(Query(), kDownloadedProgramTimeout, &output, &exit_code)
                    : RunProgramToEnd(base::CommandLine(program_), kDownloadedProgramTimeout,
                                      &exit_code) == ProgramRun::kEnded;
    // Joins the thread, so the task's raw event handle is not used after this pass.
    other.Stop();
    EXPECT_TRUE(ended) << with_output;
    // Exit code 0, rather than the 1 that Terminate gives, shows that the program ended by itself.
    EXPECT_EQ(0, exit_code) << with_output;
  }
}

}  // namespace
