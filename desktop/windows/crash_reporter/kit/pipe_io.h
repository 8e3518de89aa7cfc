#ifndef DESKTOP_WINDOWS_CRASH_REPORTER_KIT_PIPE_IO_H_
#define DESKTOP_WINDOWS_CRASH_REPORTER_KIT_PIPE_IO_H_

#include <windows.h>

namespace crash_kit {

// One read or write on a pipe opened for overlapped I/O that gives up (and cancels) after
// |timeout_ms|, so that a peer that never answers cannot hold the caller.
bool TimedPipeRead(HANDLE pipe, void* buffer, DWORD size, DWORD* bytes_read, unsigned timeout_ms);
bool TimedPipeWrite(HANDLE pipe, const void* buffer, DWORD size, unsigned timeout_ms);

}  // namespace crash_kit

#endif  // DESKTOP_WINDOWS_CRASH_REPORTER_KIT_PIPE_IO_H_
