#ifndef DESKTOP_WINDOWS_INSTALLER_UI_COMMON_CONTROLS_H_
#define DESKTOP_WINDOWS_INSTALLER_UI_COMMON_CONTROLS_H_

#include <windows.h>

#include <commctrl.h>

namespace installer {

// The common controls library, looked up at run time (it is not one of Windows' known DLLs): version 6
// from the side-by-side store when the program's manifest names it, else the system folder's copy.
// Each returns false (or the default window procedure's answer) when the library or the function is
// missing.
bool InitCommonControlClasses(DWORD classes);
bool SetControlSubclass(HWND window, SUBCLASSPROC procedure, UINT_PTR id, DWORD_PTR data);
bool RemoveControlSubclass(HWND window, SUBCLASSPROC procedure, UINT_PTR id);
LRESULT CallDefaultSubclassProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

}  // namespace installer

#endif  // DESKTOP_WINDOWS_INSTALLER_UI_COMMON_CONTROLS_H_
