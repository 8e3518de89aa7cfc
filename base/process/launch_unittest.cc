/*
 * Runs a helper program built beside the tests, which prints its working directory, each argument
 * and any requested environment variables as lines prefixed "cwd:", "arg:" and "env:". The tests
 * check that output against what was asked of LaunchProcess and the GetAppOutput family. ParseEcho
 * turns the output into fields, so each test compares parsed values rather than raw text. SetUp
 * finds the helper and stops the test when it is missing, and every helper command line starts
 * from HelperCommandLine. The last test covers Process on its own, using this process instead of a
 * child.
 */
#include "base/process/launch.h"

#include <windows.h>

#include <sstream>
#include <string>
#include <vector>

#include "base/files/file_util.h"
#include "base/files/scoped_temp_dir.h"
#include "base/path_service.h"
#include "base/process/process.h"
#include "base/strings/string_util.h"
#include "base/strings/utf_string_conversions.h"
#include "base/test/echo_args_escape.h"
#include "gtest/gtest.h"

namespace base {
namespace {

using std::chrono::milliseconds;

// The output of base/test/echo_args_main.cc, split up.
struct EchoOutput {
  std::string cwd;
  std::vector<std::string> args;
  std::vector<std::string> env;
};

// Lines are split on '\n' and sorted by their four-character prefix, which is cut off; a line with
// any other prefix is dropped. For example "arg:-x" adds "-x" to args.
EchoOutput ParseEcho(const std::string& output) {
  EchoOutput echo;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("cwd:"))
      echo.cwd = line.substr(4);
    else if (line.starts_with("arg:"))
      echo.args.push_back(line.substr(4));
    else if (line.starts_with("env:"))
      echo.env.push_back(line.substr(4));
  }
  return echo;
}

class LaunchTest : public testing::Test {
 protected:
  void SetUp() override {
    FilePath exe_dir;
    ASSERT_TRUE(PathService::Get(DIR_EXE, &exe_dir));
    // DIR_EXE is the directory of the running test executable, so the helper has to be built next
    // to it.
    helper_ = exe_dir.Append(L"base_test_echo_args.exe");
    ASSERT_TRUE(PathExists(helper_)) << helper_;
  }

  CommandLine HelperCommandLine() const { return CommandLine(helper_); }

  FilePath helper_;
};

// Each value is one the launcher has to quote or escape so that the child's own parsing gives back
// the same argument. The cases are white space, embedded quotes (one after a backslash), a
// trailing backslash inside a quoted value, non-ASCII text, empty values and arguments, a newline
// and a UNC prefix.
TEST_F(LaunchTest, ChildSeesTheArgumentsAsBuilt) {
  CommandLine command_line = HelperCommandLine();
  command_line.AppendSwitchNative("spaces", L"a b\tc");
  command_line.AppendSwitchNative("quotes", L"say \"hi\" \\\"");
  command_line.AppendSwitchNative("dir", L"C:\\dir with space\\");
  // The last two code units form one surrogate pair, so text outside the Basic Multilingual Plane
  // is covered as well.
  command_line.AppendSwitchNative("unicode", L"\x0418\x0432 \x20AC \xD83D\xDE00");
  command_line.AppendSwitchNative("empty", L"");
  command_line.AppendArgNative(L"");
  command_line.AppendArgNative(L"-x");
  command_line.AppendArgNative(L"line\nbreak");
  command_line.AppendArgNative(L"\\\\server\\share\\");
  command_line.AppendArgNative(L"a=b");

  std::string output;
  ASSERT_TRUE(GetAppOutput(command_line, &output));
  std::vector<std::string> expected;
  const CommandLine::StringVector argv = command_line.argv();
  // Starts at 1 because only the arguments after the program path are compared; each goes through
  // the same escaping the helper applies when it prints.
  for (size_t i = 1; i < argv.size(); ++i)
    expected.push_back(test::EscapeEchoedArg(argv[i]));
  EXPECT_EQ(expected, ParseEcho(output).args) << output;
}

TEST_F(LaunchTest, OutputLargerThanThePipeBuffer) {
  CommandLine command_line = HelperCommandLine();
  // 30000 characters stay under the Windows limit of 32767 for a command line, yet make the child
  // write more than the pipe takes at once, so the reader must drain it while the child still
  // runs.
  const std::string big(30000, 'x');
  command_line.AppendArg(big);
  std::string output;
  ASSERT_TRUE(GetAppOutput(command_line, &output));
  EXPECT_EQ(std::vector<std::string>{big}, ParseEcho(output).args);
}

TEST_F(LaunchTest, ExitCodeAndOnlyStdoutIsCaptured) {
  const struct {
    const char* exit_code;
    int expected;
  } kCases[] = {{"0", 0}, {"7", 7}, {"-2", -2}};
  for (const auto& c : kCases) {
    CommandLine command_line = HelperCommandLine();
    command_line.AppendSwitchASCII("exit-code", c.exit_code);
    command_line.AppendSwitchASCII("stderr", "to-stderr");
    std::string output;
    // A value no case expects, so a call that leaves |exit_code| untouched fails the check below.
    int exit_code = 12345;
    ASSERT_TRUE(GetAppOutputWithExitCode(command_line, &output, &exit_code));
    EXPECT_EQ(c.expected, exit_code);
    // The helper writes the --stderr text to standard error; finding it at the start of a captured
    // line would mean stderr was captured along with stdout.
    EXPECT_EQ(std::string::npos, output.find("\nto-stderr")) << output;
    EXPECT_NE(std::string::npos, output.find("arg:--exit-code=")) << output;
    // GetAppOutput reports success only for exit code 0, while the WithExitCode call above
    // succeeded for all three cases.
    EXPECT_EQ(c.expected == 0, GetAppOutput(command_line, &output));
  }
}

TEST_F(LaunchTest, CurrentDirectoryAndEnvironment) {
  ScopedTempDir dir;
  ASSERT_TRUE(dir.CreateUniqueTempDir());
  // These are set in this process so the child inherits them, except where options.environment
  // overrides them.
  ASSERT_TRUE(::SetEnvironmentVariableW(L"VN_LAUNCH_REPLACED", L"parent"));
  ASSERT_TRUE(::SetEnvironmentVariableW(L"VN_LAUNCH_REMOVED", L"parent"));
  ASSERT_TRUE(::SetEnvironmentVariableW(L"VN_LAUNCH_KEPT", L"parent"));

  LaunchOptions options;
  options.current_directory = dir.GetPath();
  options.environment[L"VN_LAUNCH_ADDED"] = L"new \x00FC value";
  options.environment[L"vn_launch_replaced"] = L"child";  // names ignore case
  options.environment[L"VN_LAUNCH_REMOVED"] = L"";

  const struct {
    const wchar_t* name;
    std::string expected;
  } kCases[] = {
      {L"VN_LAUNCH_ADDED", "VN_LAUNCH_ADDED=new \xC3\xBC value"},
      {L"VN_LAUNCH_REPLACED", "VN_LAUNCH_REPLACED=child"},
      {L"VN_LAUNCH_REMOVED", "VN_LAUNCH_REMOVED unset"},
      {L"VN_LAUNCH_KEPT", "VN_LAUNCH_KEPT=parent"},
  };
  for (const auto& c : kCases) {
    CommandLine command_line = HelperCommandLine();
    // One variable per run, so each run's env list holds exactly one line.
    command_line.AppendSwitchNative("print-env", c.name);
    std::string output;
    int exit_code = -1;
    ASSERT_TRUE(GetAppOutputWithExitCode(command_line, options, &output, &exit_code));
    const EchoOutput echo = ParseEcho(output);
    EXPECT_EQ(std::vector<std::string>{c.expected}, echo.env) << output;
    // The comparison ignores ASCII case because Windows paths are not case-sensitive, and the
    // child's form of the directory may differ in case from the one given.
    EXPECT_TRUE(EqualsCaseInsensitiveASCII(dir.GetPath().AsUTF8Unsafe(), echo.cwd))
        << dir.GetPath() << " vs " << echo.cwd;
  }
  // Clears the variables this test set in its own process; VN_LAUNCH_ADDED only ever existed in
  // the child's environment.
  for (const wchar_t* name : {L"VN_LAUNCH_REPLACED", L"VN_LAUNCH_REMOVED", L"VN_LAUNCH_KEPT"})
    ::SetEnvironmentVariableW(name, nullptr);
}

TEST_F(LaunchTest, StdoutToAFile) {
  ScopedTempDir dir;
  ASSERT_TRUE(dir.CreateUniqueTempDir());
  const FilePath out_file = dir.GetPath().Append(L"out.txt");
  // Opened with no security attributes, so the handle starts non-inheritable; the check below then
  // shows that the launch left it that way.
  HANDLE file = ::CreateFileW(out_file.value().c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, file);
  LaunchOptions options;
  options.stdout_handle = file;
  // With wait, the child has ended by the time LaunchProcess returns, which is why a zero timeout
  // is enough below.
  options.wait = true;
  options.start_hidden = true;
  CommandLine command_line = HelperCommandLine();
  command_line.AppendArg("to-file");
  Process process = LaunchProcess(command_line, options);
  ASSERT_TRUE(process.IsValid());
  int exit_code = -1;
  EXPECT_TRUE(process.WaitForExitWithTimeout(milliseconds(0), &exit_code));  // waited already
  EXPECT_EQ(0, exit_code);

  // The launch must not leave the handle inheritable.
  DWORD flags = 0;
  ASSERT_TRUE(::GetHandleInformation(file, &flags));
  EXPECT_EQ(0u, flags & HANDLE_FLAG_INHERIT);
  ::CloseHandle(file);
  std::string contents;
  ASSERT_TRUE(ReadFileToString(out_file, &contents));
  EXPECT_EQ(std::vector<std::string>{"to-file"}, ParseEcho(contents).args);
}

TEST_F(LaunchTest, WaitWithTimeoutAndTerminate) {
  CommandLine command_line = HelperCommandLine();
  // A minute's sleep keeps the child running well past the 50 ms wait, so that wait has to time
  // out.
  command_line.AppendSwitchASCII("sleep-ms", "60000");
  Process process = LaunchProcess(command_line, LaunchOptions());
  ASSERT_TRUE(process.IsValid());
  EXPECT_NE(0u, process.Pid());
  int exit_code = -1;
  EXPECT_FALSE(process.WaitForExitWithTimeout(milliseconds(50), &exit_code));
  // With wait true, the child has ended on return, and its exit code is the 3 given here.
  EXPECT_TRUE(process.Terminate(3, true));
  EXPECT_TRUE(process.WaitForExit(&exit_code));
  EXPECT_EQ(3, exit_code);
  EXPECT_TRUE(process.Terminate(4, false));  // already ended: nothing to do
}

TEST_F(LaunchTest, MissingProgram) {
  CommandLine command_line(helper_.DirName().Append(L"no_such_program.exe"));
  EXPECT_FALSE(LaunchProcess(command_line, LaunchOptions()).IsValid());
  std::string output;
  int exit_code = 0;
  EXPECT_FALSE(GetAppOutputWithExitCode(command_line, &output, &exit_code));
}

// The failure is logged (here to the system's debug log, which under Wine sets the thread's last
// error of its own), and the start's error is still there for the caller.
TEST_F(LaunchTest, AFailedStartLeavesItsError) {
  LaunchOptions options;
  // A working directory that does not exist makes the start itself fail, and Windows reports that
  // as ERROR_DIRECTORY.
  options.current_directory = helper_.DirName().Append(L"no_such_folder");
  ::SetLastError(ERROR_SUCCESS);
  // SetLastError above cleared the code, so ERROR_DIRECTORY below can only come from this launch.
  EXPECT_FALSE(LaunchProcess(HelperCommandLine(), options).IsValid());
  EXPECT_EQ(static_cast<DWORD>(ERROR_DIRECTORY), ::GetLastError());
}

TEST(ProcessTest, OwnershipAndCurrent) {
  Process current = Process::Current();
  EXPECT_TRUE(current.IsValid());
  EXPECT_TRUE(current.IsCurrent());
  EXPECT_EQ(::GetCurrentProcessId(), current.Pid());

  Process opened = Process::Open(::GetCurrentProcessId());
  ASSERT_TRUE(opened.IsValid());
  EXPECT_EQ(::GetCurrentProcessId(), opened.Pid());
  Process duplicate = opened.Duplicate();
  EXPECT_TRUE(duplicate.IsValid());
  // A duplicate is a separate handle value to the same process, so closing one leaves the other
  // usable.
  EXPECT_NE(opened.Handle(), duplicate.Handle());

  Process moved = std::move(opened);
  EXPECT_FALSE(opened.IsValid());
  EXPECT_TRUE(moved.IsValid());
  // Move assignment first closes the handle |moved| holds, then takes |duplicate|'s handle and
  // leaves |duplicate| empty.
  moved = std::move(duplicate);
  EXPECT_TRUE(moved.IsValid());
  EXPECT_FALSE(duplicate.IsValid());
  moved.Close();
  EXPECT_FALSE(moved.IsValid());
  int exit_code = 0;
  EXPECT_FALSE(moved.WaitForExit(&exit_code));
  // A default Process holds no handle, so Terminate fails at once.
  EXPECT_FALSE(Process().Terminate(1, false));
}

}  // namespace
}  // namespace base
