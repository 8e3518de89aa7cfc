#include "base/test/start_process.h"

#include <windows.h>

#include <string>
#include <vector>

#include "base/files/file_util.h"
#include "base/logging.h"
#include "base/process/launch.h"
#include "base/path_service.h"
#include "gtest/gtest.h"

namespace base::test {
namespace {

// A line said about an attempt: its error, and whether it is tried once more.
struct Said {
  DWORD error;
  bool retried;
};

struct RetryCase {
  const char* name;
  std::vector<DWORD> errors;  // each attempt's: 0 starts
  bool started;
  DWORD last_error;           // after a failed start
  std::vector<Said> said;
};

void PrintTo(const RetryCase& c, std::ostream* os) { *os << c.name; }

class StartRetryTest : public testing::TestWithParam<RetryCase> {};

TEST_P(StartRetryTest, OnlyAStartThatNeverBeganIsTriedOnceMore) {
  const RetryCase& c = GetParam();
  size_t attempts = 0;
  std::vector<std::string> said;
  const bool started = internal::StartRetryingOnce(
      [&] {
        const DWORD error = attempts < c.errors.size() ? c.errors[attempts] : 0;
        ++attempts;
        ::SetLastError(error);
        return error == 0;
      },
      L"prog.exe --x", [&](const std::string& line) { said.push_back(line); });
  const DWORD error = ::GetLastError();
  EXPECT_EQ(c.started, started);
  // Every attempt but a successful last one said its error.
  EXPECT_EQ(c.said.size() + (started ? 1 : 0), attempts);
  if (!started) {
    EXPECT_EQ(c.last_error, error);
  }
  std::vector<std::string> expected;
  for (const Said& line : c.said) {
    expected.push_back("CreateProcess prog.exe --x: " + ErrorText(line.error) +
                       (line.retried
                            ? ": the process ended before it began (Wine); starting it once more\n"
                            : "\n"));
  }
  EXPECT_EQ(expected, said);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StartRetryTest,
    testing::Values(
        RetryCase{"starts", {0}, true, 0, {}},
        RetryCase{"never_began_then_starts",
                  {ERROR_INTERNAL_ERROR, 0},
                  true,
                  0,
                  {{ERROR_INTERNAL_ERROR, true}}},
        RetryCase{"never_began_twice",
                  {ERROR_INTERNAL_ERROR, ERROR_INTERNAL_ERROR, 0},
                  false,
                  ERROR_INTERNAL_ERROR,
                  {{ERROR_INTERNAL_ERROR, true}, {ERROR_INTERNAL_ERROR, false}}},
        RetryCase{"missing_program",
                  {ERROR_FILE_NOT_FOUND, 0},
                  false,
                  ERROR_FILE_NOT_FOUND,
                  {{ERROR_FILE_NOT_FOUND, false}}},
        RetryCase{"never_began_then_denied",
                  {ERROR_INTERNAL_ERROR, ERROR_ACCESS_DENIED, 0},
                  false,
                  ERROR_ACCESS_DENIED,
                  {{ERROR_INTERNAL_ERROR, true}, {ERROR_ACCESS_DENIED, false}}}),
    [](const testing::TestParamInfo<RetryCase>& info) { return std::string(info.param.name); });

// A failed start's lines are written as base::LaunchProcess writes its own line about the same
// attempt, control characters and all, so that a reader of both (tools/wine_run.sh pairs them to
// tell a start that was tried again from one that was not) finds the same text: the line of a
// failed last attempt is that line, and the note of an attempt tried again is that line with the
// note's error and ending.
std::vector<std::string>* g_logged = nullptr;

bool CaptureMessage(int, const char*, int, size_t message_start, const std::string& text) {
  if (g_logged)
    g_logged->push_back(text.substr(message_start));
  return true;
}

TEST(StartLinesTest, MatchLaunchProcessLineForTheSameStart) {
  const wchar_t* const kCommandLines[] = {
      L"C:\\no_such_folder\\prog.exe --x",
      L"C:\\no_such_folder\\prog.exe --name=\"two\nlines\"",
      L"C:\\no_such_folder\\prog.exe --x\n",
      L"C:\\no_such_folder\\prog\x01.exe\r --tab=\"\t\" \u2028\u0085",
  };
  for (const wchar_t* command_line : kCommandLines) {
    std::vector<std::string> logged;
    std::vector<std::string> said;
    DWORD launch_error = 0;
    int attempts = 0;
    g_logged = &logged;
    const logging::LogMessageHandlerFunction previous = logging::GetLogMessageHandler();
    logging::SetLogMessageHandler(&CaptureMessage);
    // The first attempt stands in for one that never began, so that it is tried once more.
    const bool started = internal::StartRetryingOnce(
        [&] {
          const bool launched = LaunchProcess(command_line, LaunchOptions()).IsValid();
          launch_error = ::GetLastError();
          if (++attempts == 1)
            ::SetLastError(ERROR_INTERNAL_ERROR);
          return launched;
        },
        command_line, [&](const std::string& line) { said.push_back(line); });
    logging::SetLogMessageHandler(previous);
    g_logged = nullptr;
    EXPECT_FALSE(started);
    ASSERT_EQ(2u, said.size());
    ASSERT_EQ(2u, logged.size());
    for (const std::string& line : said) {
      EXPECT_EQ(std::string::npos, line.find_first_of("\r\x01")) << line;
      EXPECT_EQ(line.size() - 1, line.find('\n')) << line;
    }
    EXPECT_EQ(logged[1], said[1]);
    const std::string launch_error_text = ErrorText(launch_error) + "\n";
    ASSERT_TRUE(logged[0].ends_with(launch_error_text)) << logged[0];
    EXPECT_EQ(logged[0].substr(0, logged[0].size() - launch_error_text.size()) +
                  ErrorText(ERROR_INTERNAL_ERROR) +
                  ": the process ended before it began (Wine); starting it once more\n",
              said[0]);
  }
}

// The text that the lines carry: the message and the code as the logs write them.
TEST(StartErrorTextTest, MessageAndHexCode) {
  const std::string text = ErrorText(ERROR_INTERNAL_ERROR);
  EXPECT_TRUE(text.ends_with(" (0x54F)")) << text;
  EXPECT_GT(text.size(), std::string(" (0x54F)").size()) << text;
}

class StartProcessTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(PathService::Get(DIR_EXE, &bin_));
    echo_ = bin_.Append(L"base_test_echo_args.exe");
    ASSERT_TRUE(PathExists(echo_)) << echo_;
  }
  FilePath bin_;
  FilePath echo_;
};

// The real starts keep what the Windows calls would give.
TEST_F(StartProcessTest, RealStartsAndTheirErrors) {
  std::string output;
  int exit_code = -1;
  CommandLine echo(echo_);
  echo.AppendArgNative(L"one");
  ASSERT_TRUE(test::GetAppOutputWithExitCode(echo, &output, &exit_code));
  EXPECT_EQ(0, exit_code);
  EXPECT_NE(std::string::npos, output.find("arg:one")) << output;

  // Errors that tell themselves apart from the "file not found" that the debug log leaves.
  LaunchOptions nowhere;
  nowhere.current_directory = bin_.Append(L"no_such_folder");
  EXPECT_FALSE(test::StartProcess(echo, nowhere).IsValid());
  EXPECT_EQ(static_cast<DWORD>(ERROR_DIRECTORY), ::GetLastError());
  EXPECT_FALSE(test::GetAppOutputWithExitCode(echo, nowhere, &output, &exit_code));
  EXPECT_EQ(static_cast<DWORD>(ERROR_DIRECTORY), ::GetLastError());

  const CommandLine missing(bin_.Append(L"no_such_program.exe"));

  std::wstring command_line = missing.GetCommandLineString();
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  EXPECT_FALSE(StartProcessW(nullptr, command_line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                             nullptr, &startup, &process));
  EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), ::GetLastError());

  command_line = echo.GetCommandLineString();
  ASSERT_TRUE(StartProcessW(nullptr, command_line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                            nullptr, &startup, &process));
  EXPECT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(process.hProcess, 60000));
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
}

}  // namespace
}  // namespace base::test
