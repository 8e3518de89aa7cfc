/*
 * Resolves comctl32 entry points at run time. Each wrapper looks up its function once, on first
 * call, and keeps the pointer in a function-local static.
 */
#include "desktop/windows/installer/ui/common_controls.h"

#include "base/win/system_library.h"

namespace installer {

namespace {

template <typename Function>
Function CommonControlsFunction(const char* name) {
  // The module is never freed here, so the function pointers taken from it stay valid for the
  // process.
  HMODULE module = base::win::LoadSideBySideOrSystemLibrary(L"comctl32.dll");
  if (!module) return nullptr;
  return reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
}

}  // namespace

bool InitCommonControlClasses(DWORD classes) {
  using Function = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
  // The static is initialized once; a failed lookup stays null for the rest of the process, and
  // every later call fails the same way.
  static const Function init = CommonControlsFunction<Function>("InitCommonControlsEx");
  if (!init) {
    ::SetLastError(ERROR_PROC_NOT_FOUND);
    return false;
  }
  // The first member is the structure's size, which the library checks, followed by the class
  // flags.
  INITCOMMONCONTROLSEX settings = {sizeof(settings), classes};
  return init(&settings) != FALSE;
}

bool SetControlSubclass(HWND window, SUBCLASSPROC procedure, UINT_PTR id, DWORD_PTR data) {
  using Function = BOOL(WINAPI*)(HWND, SUBCLASSPROC, UINT_PTR, DWORD_PTR);
  static const Function set = CommonControlsFunction<Function>("SetWindowSubclass");
  return set && set(window, procedure, id, data);
}

bool RemoveControlSubclass(HWND window, SUBCLASSPROC procedure, UINT_PTR id) {
  using Function = BOOL(WINAPI*)(HWND, SUBCLASSPROC, UINT_PTR);
  static const Function remove = CommonControlsFunction<Function>("RemoveWindowSubclass");
  return remove && remove(window, procedure, id);
}

LRESULT CallDefaultSubclassProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  using Function = LRESULT(WINAPI*)(HWND, UINT, WPARAM, LPARAM);
  static const Function def = CommonControlsFunction<Function>("DefSubclassProc");
  // Without the library, messages fall back to the default window procedure, so a subclassed
  // control still gets default handling.
  return def ? def(window, message, wparam, lparam)
             : ::DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace installer
