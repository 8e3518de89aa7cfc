#ifndef BASE_WIN_SYSTEM_LIBRARY_H_
#define BASE_WIN_SYSTEM_LIBRARY_H_

#include <windows.h>

namespace base::win {

// Loads the Windows library |file_name| (a bare name such as L"secur32.dll") from the system folder by
// its full path, with its own dependencies searched there first. Never from the program's folder (a
// downloads folder, for an installer), the current folder or PATH, which is where a library that is
// not one of Windows' known DLLs would otherwise be looked for first. The library stays loaded for the
// life of the process. nullptr when |file_name| is not a bare name or the library cannot be loaded.
HMODULE LoadSystemLibrary(const wchar_t* file_name);

// The export |function_name| of the system library |file_name| loaded as above, or nullptr. Callers
// keep the result (a function-local static) rather than look it up on every call.
// A Windows library that the process's activation context may take from the side-by-side store
// instead (comctl32 version 6, named by the program's manifest): loaded by its bare name when the
// context redirects |file_name|, which makes the loader take the store's copy without searching any
// folder; otherwise exactly as LoadSystemLibrary. nullptr when it cannot be loaded.
HMODULE LoadSideBySideOrSystemLibrary(const wchar_t* file_name);

FARPROC GetSystemLibraryProc(const wchar_t* file_name, const char* function_name);

template <typename Function>
Function GetSystemLibraryFunction(const wchar_t* file_name, const char* function_name) {
  return reinterpret_cast<Function>(
      reinterpret_cast<void*>(GetSystemLibraryProc(file_name, function_name)));
}

}  // namespace base::win

#endif  // BASE_WIN_SYSTEM_LIBRARY_H_
