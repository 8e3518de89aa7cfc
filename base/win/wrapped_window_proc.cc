#include "base/win/wrapped_window_proc.h"

#include <atomic>

namespace base::win {

namespace {

std::atomic<WinProcExceptionFilter> g_filter{nullptr};
std::atomic<bool> g_handler_added{false};
// How deep the current thread is inside wrapped window procedures.
thread_local int t_depth = 0;

constexpr DWORD kCxxExceptionCode = 0x20474343;  // GCC's C++ exceptions ("\0GCC")

// MinGW has no __except: a first-chance handler sees the exception while the window procedure's
// frames are still there, as an exception filter around the call would.
LONG CALLBACK FirstChanceHandler(EXCEPTION_POINTERS* pointers) {
  if (t_depth == 0 || !pointers || !pointers->ExceptionRecord) return EXCEPTION_CONTINUE_SEARCH;
  const DWORD code = pointers->ExceptionRecord->ExceptionCode;
  if ((code & 0xF0000000) != 0xC0000000 || code == kCxxExceptionCode)
    return EXCEPTION_CONTINUE_SEARCH;
  const WinProcExceptionFilter filter = g_filter.load();
  if (filter) filter(pointers);
  return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

WinProcExceptionFilter SetWinProcExceptionFilter(WinProcExceptionFilter filter) {
  return g_filter.exchange(filter);
}

LRESULT CallWrappedWindowProc(WNDPROC proc, HWND window, UINT message, WPARAM wparam,
                              LPARAM lparam) {
  if (!g_handler_added.exchange(true)) ::AddVectoredExceptionHandler(1, &FirstChanceHandler);
  ++t_depth;
  const LRESULT result = proc(window, message, wparam, lparam);
  --t_depth;
  return result;
}

}  // namespace base::win
