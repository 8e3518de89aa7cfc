/*
 * Wraps every process start that tests make in a retry loop that repeats a failed first attempt
 * only when it failed with ERROR_INTERNAL_ERROR. Each wrapper turns one attempt into a callable
 * that returns success and leaves its error in GetLastError. StartRetryingOnce writes one escaped
 * line per failed attempt to standard error and gives the caller the last attempt's error.
 */
#include "base/test/start_process.h"

#include <cstdio>

#include "base/logging.h"
#include "base/strings/utf_string_conversions.h"

namespace base::test {
namespace {

void SayOnStderr(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

// Sends the lines to standard error, flushed at once so they are not lost if the process ends
// abruptly.
bool Retrying(const std::function<bool()>& start, const std::wstring& what) {
  return internal::StartRetryingOnce(start, what, &SayOnStderr);
}

}  // namespace

namespace internal {

bool StartRetryingOnce(const std::function<bool()>& start, const std::wstring& what,
                       const std::function<void(const std::string&)>& say) {
  const std::string name = WideToUTF8(what);
  // Each line as base::LaunchProcess's own line about the attempt writes it (control characters
  // escaped), so that a reader can match the two.
  const auto say_line = [&say](const std::string& text) {
    say(logging::EscapeControlCharacters(text) + "\n");
  };
  // At most two attempts: a first attempt that fails with ERROR_INTERNAL_ERROR is noted and
  // repeated, and any failure of the second attempt is final.
  for (int attempt = 1;; ++attempt) {
    if (start())
      return true;
    // Read before building the line, because formatting and writing it can overwrite the thread's
    // last error.
    const DWORD error = ::GetLastError();
    if (error == ERROR_INTERNAL_ERROR && attempt == 1) {
      say_line("CreateProcess " + name + ": " + ErrorText(error) +
               ": the process ended before it began (Wine); starting it once more");
      continue;
    }
    say_line("CreateProcess " + name + ": " + ErrorText(error));
    ::SetLastError(error);
    return false;
  }
}

}  // namespace internal

Process StartProcess(const CommandLine& command_line, const LaunchOptions& options) {
  return StartProcess(command_line.GetCommandLineString(), options);
}

Process StartProcess(const std::wstring& command_line, const LaunchOptions& options) {
  // Each attempt overwrites this, so the caller gets the last attempt's Process, which is invalid
  // on failure.
  Process process;
  Retrying(
      [&] {
        process = LaunchProcess(command_line, options);
        return process.IsValid();
      },
      command_line);
  return process;
}

BOOL StartProcessW(const wchar_t* application_name, wchar_t* command_line,
                   SECURITY_ATTRIBUTES* process_attributes, SECURITY_ATTRIBUTES* thread_attributes,
                   BOOL inherit_handles, DWORD creation_flags, void* environment,
                   const wchar_t* current_directory, STARTUPINFOW* startup_info,
                   PROCESS_INFORMATION* process_information) {
  // The command line as given: CreateProcessW may change its buffer.
  const std::wstring given = command_line ? command_line : L"";
  return Retrying(
      [&] {
        // Each attempt gets the command line as the caller passed it, because a previous attempt
        // may have changed the buffer; the terminator in the buffer is left where it was.
        if (command_line)
          given.copy(command_line, given.size());
        return ::CreateProcessW(application_name, command_line, process_attributes,
                                thread_attributes, inherit_handles, creation_flags, environment,
                                current_directory, startup_info, process_information) != 0;
      },
      application_name && given.empty() ? std::wstring(application_name) : given);
}

bool GetAppOutputWithExitCode(const CommandLine& command_line, const LaunchOptions& options,
                              std::string* output, int* exit_code) {
  // The base function starts the child through the given launcher, so its start gets the same
  // retry and error lines.
  return base::GetAppOutputWithExitCode(
      command_line, options, output, exit_code,
      [](const CommandLine& line, const LaunchOptions& launch_options) {
        return StartProcess(line, launch_options);
      });
}

bool GetAppOutputWithExitCode(const CommandLine& command_line, std::string* output,
                              int* exit_code) {
  return test::GetAppOutputWithExitCode(command_line, LaunchOptions(), output, exit_code);
}

bool GetAppOutput(const CommandLine& command_line, std::string* output) {
  int exit_code = -1;
  // True only when the program ran and exited with code 0.
  return test::GetAppOutputWithExitCode(command_line, output, &exit_code) && exit_code == 0;
}

std::string ErrorText(DWORD error) {
  return logging::SystemErrorCodeToString(error);
}

}  // namespace base::test
