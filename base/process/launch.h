#ifndef BASE_PROCESS_LAUNCH_H_
#define BASE_PROCESS_LAUNCH_H_

#include <windows.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/command_line.h"
#include "base/files/file_path.h"
#include "base/process/process.h"
#include "base/time/time.h"

namespace base {

struct LaunchOptions {
  LaunchOptions();
  LaunchOptions(const LaunchOptions&);
  LaunchOptions& operator=(const LaunchOptions&);
  ~LaunchOptions();

  // Waits for the child to end before returning.
  bool wait = false;
  // SW_HIDE for the child's first window.
  bool start_hidden = false;
  // A console program gets a console of its own that has no window (CREATE_NO_WINDOW).
  bool no_console_window = false;
  // The child inherits every inheritable handle. When false it inherits only the standard handles
  // and |handles_to_inherit| below.
  bool inherit_handles = false;
  // Empty: the parent's.
  FilePath current_directory;
  // Added to (or replacing) the parent's environment; an empty value removes the variable. Names
  // compare without regard to case, as Windows does.
  std::map<std::wstring, std::wstring> environment;
  // Standard handles of the child. When any is set the others default to the parent's.
  HANDLE stdout_handle = nullptr;
  HANDLE stderr_handle = nullptr;
  HANDLE stdin_handle = nullptr;
  // Handles the child inherits under the same values (made inheritable for the launch).
  std::vector<HANDLE> handles_to_inherit;
  // With |set_desktop|, the desktop named in the child's start-up information is |desktop| (an
  // empty name included); otherwise the start-up information names none.
  bool set_desktop = false;
  std::wstring desktop;
};

// Starts |command_line|; an invalid Process on failure (logged, and GetLastError() says why).
Process LaunchProcess(const CommandLine& command_line, const LaunchOptions& options);
Process LaunchProcess(const std::wstring& command_line, const LaunchOptions& options);

// Runs the program to its end and collects what it writes to stdout (stderr stays the parent's).
// GetAppOutput is true when the program ran and exited with 0; the WithExitCode forms are true when
// it ran to its end, whatever its exit code.
bool GetAppOutput(const CommandLine& command_line, std::string* output);
bool GetAppOutputWithExitCode(const CommandLine& command_line, std::string* output, int* exit_code);
bool GetAppOutputWithExitCode(const CommandLine& command_line, const LaunchOptions& options,
                              std::string* output, int* exit_code);
// The same, with the program started by |start| instead of LaunchProcess (tests start theirs
// through a utility of their own).
using StartFunction = std::function<Process(const CommandLine&, const LaunchOptions&)>;
bool GetAppOutputWithExitCode(const CommandLine& command_line, const LaunchOptions& options,
                              std::string* output, int* exit_code, const StartFunction& start);

// As GetAppOutputWithExitCode, for a program that may never end: true when it ended within
// |timeout|, whatever its exit code (|exit_code| may be null). A program still running then, or one
// that writes more than |max_output| bytes, is ended (and waited for) and gives false. A program
// that it started and that inherited its standard output holds nothing up.
bool GetAppOutputWithTimeout(const CommandLine& command_line, const LaunchOptions& options,
                             TimeDelta timeout, size_t max_output, std::string* output,
                             int* exit_code);

}  // namespace base

#endif  // BASE_PROCESS_LAUNCH_H_
