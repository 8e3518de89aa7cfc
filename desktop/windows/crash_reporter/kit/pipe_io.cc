/*
 * Performs a single ReadFile or WriteFile with a time limit on a pipe opened for overlapped I/O.
 * Each call creates its own manual-reset event for the OVERLAPPED and starts the operation. It
 * then hands the operation to FinishOverlapped, which waits on the event, cancels and drains it on
 * time-out, and otherwise reports the byte count.
 */
#include "desktop/windows/crash_reporter/kit/pipe_io.h"

#include "base/win/scoped_handle.h"

namespace crash_kit {

namespace {

// Waits for the overlapped operation started by ReadFile/WriteFile; cancels it on time-out.
bool FinishOverlapped(HANDLE pipe, BOOL started, OVERLAPPED* overlapped, DWORD* transferred,
                      unsigned timeout_ms) {
  // A synchronous completion still signals the event, so it takes the same wait; any error other
  // than ERROR_IO_PENDING fails at once.
  if (!started && ::GetLastError() != ERROR_IO_PENDING) return false;
  if (::WaitForSingleObject(overlapped->hEvent, timeout_ms) != WAIT_OBJECT_0) {
    ::CancelIo(pipe);
    // The cancelled operation must be over before its OVERLAPPED goes away.
    ::GetOverlappedResult(pipe, overlapped, transferred, TRUE);
    return false;
  }
  return ::GetOverlappedResult(pipe, overlapped, transferred, FALSE) != FALSE;
}

}  // namespace

bool TimedPipeRead(HANDLE pipe, void* buffer, DWORD size, DWORD* bytes_read, unsigned timeout_ms) {
  // Unsignaled and manual-reset; ScopedHandle closes it on every return, after FinishOverlapped
  // has ensured the operation is over.
  base::win::ScopedHandle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!event.is_valid()) return false;
  OVERLAPPED overlapped = {};
  overlapped.hEvent = event.get();
  DWORD transferred = 0;
  const BOOL started = ::ReadFile(pipe, buffer, size, nullptr, &overlapped);
  if (!FinishOverlapped(pipe, started, &overlapped, &transferred, timeout_ms)) return false;
  *bytes_read = transferred;
  return true;
}

bool TimedPipeWrite(HANDLE pipe, const void* buffer, DWORD size, unsigned timeout_ms) {
  base::win::ScopedHandle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!event.is_valid()) return false;
  OVERLAPPED overlapped = {};
  overlapped.hEvent = event.get();
  DWORD transferred = 0;
  const BOOL started = ::WriteFile(pipe, buffer, size, nullptr, &overlapped);
  // A partial write counts as a failure.
  return FinishOverlapped(pipe, started, &overlapped, &transferred, timeout_ms) &&
         transferred == size;
}

}  // namespace crash_kit
