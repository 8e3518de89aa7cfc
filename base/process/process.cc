/*
 * Wraps one process handle with single ownership: a moved-from Process is left empty, and Close or
 * the destructor closes whatever it still holds. is_current_ marks this process's pseudo handle so
 * it is never passed to CloseHandle, and Duplicate hands out another pseudo handle for it. Waiting
 * and terminating act on that handle and report false when it is empty.
 */
#include "base/process/process.h"

#include <utility>

#include "base/logging.h"

namespace base {
namespace {

constexpr DWORD kTerminateWaitMs = 60 * 1000;

}  // namespace

// INVALID_HANDLE_VALUE is stored as null, so IsValid only has to test for null, whichever failure
// value the handle came from.
Process::Process(ProcessHandle handle) : handle_(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}

Process::Process(Process&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)),
      is_current_(std::exchange(other.is_current_, false)) {}

Process& Process::operator=(Process&& other) noexcept {
  // Without this check a self-move would close the handle and then take back null.
  if (this != &other) {
    Close();
    handle_ = std::exchange(other.handle_, nullptr);
    is_current_ = std::exchange(other.is_current_, false);
  }
  return *this;
}

Process::~Process() {
  Close();
}

Process Process::Current() {
  Process process;
  // Set directly rather than through the constructor, because the pseudo handle equals
  // INVALID_HANDLE_VALUE, which the constructor would turn into null.
  process.handle_ = ::GetCurrentProcess();
  process.is_current_ = true;
  return process;
}

Process Process::Open(ProcessId pid) {
  return Process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE | PROCESS_TERMINATE,
                               FALSE, pid));
}

ProcessId Process::Pid() const {
  return IsValid() ? ::GetProcessId(handle_) : 0;
}

Process Process::Duplicate() const {
  if (is_current_)
    return Current();
  HANDLE duplicate = nullptr;
  if (!IsValid() || !::DuplicateHandle(::GetCurrentProcess(), handle_, ::GetCurrentProcess(),
                                       &duplicate, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
    return Process();
  }
  return Process(duplicate);
}

ProcessHandle Process::Release() {
  is_current_ = false;
  return std::exchange(handle_, nullptr);
}

void Process::Close() {
  if (handle_ && !is_current_)
    ::CloseHandle(handle_);
  handle_ = nullptr;
  is_current_ = false;
}

bool Process::Terminate(int exit_code, bool wait) const {
  if (!IsValid())
    return false;
  if (!::TerminateProcess(handle_, static_cast<UINT>(exit_code))) {
    // Fails with ERROR_ACCESS_DENIED when the process has ended already.
    DWORD current_code = 0;
    if (::GetExitCodeProcess(handle_, &current_code) && current_code != STILL_ACTIVE)
      return true;
    PLOG(ERROR) << "TerminateProcess";
    return false;
  }
  if (wait && ::WaitForSingleObject(handle_, kTerminateWaitMs) != WAIT_OBJECT_0) {
    PLOG(ERROR) << "process did not end after TerminateProcess";
    return false;
  }
  return true;
}

bool Process::WaitForExit(int* exit_code) const {
  return WaitForExitWithTimeout(std::chrono::milliseconds::max(), exit_code);
}

bool Process::WaitForExitWithTimeout(std::chrono::milliseconds timeout, int* exit_code) const {
  if (!IsValid())
    return false;
  // milliseconds::max() from WaitForExit, and any value at or above INFINITE, waits forever; a
  // negative value becomes 0. For example 50 ms waits 50, and -5 ms only polls.
  const DWORD timeout_ms =
      timeout.count() >= INFINITE ? INFINITE
                                  : static_cast<DWORD>(timeout.count() < 0 ? 0 : timeout.count());
  if (::WaitForSingleObject(handle_, timeout_ms) != WAIT_OBJECT_0)
    return false;
  DWORD code = 0;
  if (!::GetExitCodeProcess(handle_, &code))
    return false;
  if (exit_code)
    *exit_code = static_cast<int>(code);
  return true;
}

}  // namespace base
