#ifndef BASE_PROCESS_PROCESS_H_
#define BASE_PROCESS_PROCESS_H_

#include <windows.h>

#include <chrono>

namespace base {

using ProcessId = DWORD;
using ProcessHandle = HANDLE;

// Owns a process handle (closed on destruction). Move-only.
class Process {
 public:
  Process() = default;
  // Takes ownership of |handle|.
  explicit Process(ProcessHandle handle);
  Process(Process&& other) noexcept;
  Process& operator=(Process&& other) noexcept;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  ~Process();

  // This process (a pseudo handle that is never closed).
  static Process Current();
  // Opens a process by id with the rights waiting and terminating need; invalid on failure.
  static Process Open(ProcessId pid);

  bool IsValid() const { return handle_ != nullptr; }
  ProcessHandle Handle() const { return handle_; }
  ProcessId Pid() const;
  bool IsCurrent() const { return is_current_; }
  // A second, independently owned handle to the same process.
  Process Duplicate() const;
  // Gives up ownership of the handle.
  ProcessHandle Release();
  void Close();

  // Ends the process with |exit_code|; with |wait|, returns once it has ended (up to a minute).
  bool Terminate(int exit_code, bool wait) const;

  // |exit_code| may be null. False on a timeout or a failure.
  bool WaitForExit(int* exit_code) const;
  bool WaitForExitWithTimeout(std::chrono::milliseconds timeout, int* exit_code) const;

 private:
  ProcessHandle handle_ = nullptr;
  bool is_current_ = false;
};

}  // namespace base

#endif  // BASE_PROCESS_PROCESS_H_
