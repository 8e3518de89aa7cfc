#ifndef BASE_WIN_WRAPPED_WINDOW_PROC_H_
#define BASE_WIN_WRAPPED_WINDOW_PROC_H_

#include <windows.h>

namespace base::win {

// Called with the exception of a window procedure that raised a fatal structured exception; its
// result is the exception filter's (the crash client's ends the process).
using WinProcExceptionFilter = int (*)(EXCEPTION_POINTERS* pointers);

// Sets the filter (atomically) and returns the previous one.
WinProcExceptionFilter SetWinProcExceptionFilter(WinProcExceptionFilter filter);

// Runs |proc| so that a fatal exception raised inside it reaches the filter before Windows can
// swallow it on its way out of the callback. Exceptions that are not fatal errors (C++ exceptions,
// breakpoints, debug output) are left alone.
LRESULT CallWrappedWindowProc(WNDPROC proc, HWND window, UINT message, WPARAM wparam,
                              LPARAM lparam);

template <WNDPROC proc>
LRESULT CALLBACK WrappedWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  return CallWrappedWindowProc(proc, window, message, wparam, lparam);
}

}  // namespace base::win

#endif  // BASE_WIN_WRAPPED_WINDOW_PROC_H_
