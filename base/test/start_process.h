#ifndef BASE_TEST_START_PROCESS_H_
#define BASE_TEST_START_PROCESS_H_

#include <windows.h>

#include <functional>
#include <string>

#include "base/command_line.h"
#include "base/process/launch.h"
#include "base/process/process.h"

namespace base::test {

// The starts that tests make themselves. Under Wine a start fails now and then with
// ERROR_INTERNAL_ERROR: the new process's Unix process was gone before it ran any of its own code.
// Such a start is tried once more, and the test's output says so; no other failure is tried again.
// A start that fails says its Windows error code and message on the output.

// base::LaunchProcess; when the Process is invalid, GetLastError() says why.
Process StartProcess(const CommandLine& command_line, const LaunchOptions& options);
Process StartProcess(const std::wstring& command_line, const LaunchOptions& options);

// ::CreateProcessW with the same arguments (|command_line| is written to as CreateProcessW may).
BOOL StartProcessW(const wchar_t* application_name, wchar_t* command_line,
                   SECURITY_ATTRIBUTES* process_attributes, SECURITY_ATTRIBUTES* thread_attributes,
                   BOOL inherit_handles, DWORD creation_flags, void* environment,
                   const wchar_t* current_directory, STARTUPINFOW* startup_info,
                   PROCESS_INFORMATION* process_information);

// base::GetAppOutputWithExitCode and base::GetAppOutput, whose start is made as above.
bool GetAppOutputWithExitCode(const CommandLine& command_line, const LaunchOptions& options,
                              std::string* output, int* exit_code);
bool GetAppOutputWithExitCode(const CommandLine& command_line, std::string* output,
                              int* exit_code);
bool GetAppOutput(const CommandLine& command_line, std::string* output);

// "<message> (0x<code>)", as the logs write a Windows error: for a test's own failure message.
std::string ErrorText(DWORD error);

namespace internal {

// The retry itself. |start| makes one attempt and returns false with its Windows error in
// GetLastError(); |what| names the start in the lines given to |say|. The result is the last
// attempt's, with its error in GetLastError().
bool StartRetryingOnce(const std::function<bool()>& start, const std::wstring& what,
                       const std::function<void(const std::string&)>& say);

}  // namespace internal

}  // namespace base::test

#endif  // BASE_TEST_START_PROCESS_H_
