#include "desktop/windows/installer/package_fetcher/downloaded_program.h"

#include <windows.h>

#include <algorithm>
#include <chrono>

#include "base/logging.h"
#include "base/process/launch.h"
#include "base/process/process.h"
#include "base/synchronization/lock.h"
#include "base/win/scoped_handle.h"
#include "desktop/windows/installer/process_launch_lock.h"

namespace {

// How often the pipe of a running program is emptied and its deadline checked.
constexpr DWORD kPollIntervalMs = 20;
// A version or a stream name is a few bytes.
constexpr size_t kMaxOutputSize = 64 * 1024;

base::Process Launch(const base::CommandLine& command_line, const base::LaunchOptions& options) {
  base::AutoLock lock(GetProcessLaunchLock());
  return base::LaunchProcess(command_line, options);
}

// Appends what the pipe holds now, without blocking on it.
void DrainPipe(HANDLE pipe, std::string* output) {
  while (output->size() <= kMaxOutputSize) {
    DWORD available = 0;
    if (!::PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) || available == 0)
      return;
    char buffer[4096];
    DWORD read = 0;
    if (!::ReadFile(pipe, buffer, std::min<DWORD>(available, sizeof(buffer)), &read, nullptr) ||
        read == 0) {
      return;
    }
    output->append(buffer, read);
  }
}

// Waits for |process| until |deadline|, emptying |pipe| (may be null) meanwhile. Ends the process
// and returns false when it is still running then or wrote too much.
bool WaitWithDeadline(const base::Process& process, const base::CommandLine& command_line,
                      base::TimeDelta timeout, HANDLE pipe, std::string* output,
                      int* exit_code) {
  const base::TimeTicks deadline = base::TimeTicks::Now() + timeout;
  for (;;) {
    if (pipe)
      DrainPipe(pipe, output);
    if (output && output->size() > kMaxOutputSize) {
      LOG(ERROR) << "Too much output from " << command_line.GetCommandLineString();
      break;
    }
    const DWORD wait = ::WaitForSingleObject(process.Handle(), kPollIntervalMs);
    if (wait == WAIT_OBJECT_0) {
      // What the program wrote just before it ended. A child that inherited the pipe and runs on
      // does not hold us up: the pipe is only read, never waited on.
      if (pipe)
        DrainPipe(pipe, output);
      if (output && output->size() > kMaxOutputSize)
        return false;
      int code = 0;
      if (!process.WaitForExitWithTimeout(std::chrono::milliseconds(0), &code))
        return false;
      if (exit_code)
        *exit_code = code;
      return true;
    }
    if (wait != WAIT_TIMEOUT) {
      PLOG(ERROR) << "WaitForSingleObject";
      break;
    }
    if (base::TimeTicks::Now() >= deadline) {
      LOG(ERROR) << "No end in time of " << command_line.GetCommandLineString();
      break;
    }
  }
  // Waited for (bounded): the caller deletes the program's file next, which Windows refuses while
  // the image is still mapped by a process that is being torn down.
  process.Terminate(1, /*wait=*/true);
  return false;
}

}  // namespace

bool RunProgramForOutput(const base::CommandLine& command_line, base::TimeDelta timeout,
                         std::string* output, int* exit_code) {
  output->clear();
  HANDLE read_handle = nullptr;
  HANDLE write_handle = nullptr;
  // Not inheritable: only this child gets the write end, through the launch's handle list.
  if (!::CreatePipe(&read_handle, &write_handle, nullptr, 0)) {
    PLOG(ERROR) << "CreatePipe";
    return false;
  }
  base::win::ScopedHandle read_end(read_handle);
  base::win::ScopedHandle write_end(write_handle);

  base::LaunchOptions options;
  options.start_hidden = true;
  options.stdout_handle = write_end.get();
  const base::Process process = Launch(command_line, options);
  // Our copy of the write end would keep the pipe open past the child's end.
  write_end.Close();
  if (!process.IsValid())
    return false;
  return WaitWithDeadline(process, command_line, timeout, read_end.get(), output, exit_code);
}

ProgramRun RunProgramToEnd(const base::CommandLine& command_line, base::TimeDelta timeout,
                           int* exit_code) {
  const base::Process process = Launch(command_line, base::LaunchOptions());
  if (!process.IsValid())
    return ProgramRun::kNotStarted;
  return WaitWithDeadline(process, command_line, timeout, nullptr, nullptr, exit_code)
             ? ProgramRun::kEnded
             : ProgramRun::kNotEnded;
}
