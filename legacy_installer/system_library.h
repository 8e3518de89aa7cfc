#ifndef LEGACY_INSTALLER_SYSTEM_LIBRARY_H_
#define LEGACY_INSTALLER_SYSTEM_LIBRARY_H_

#include <windows.h>

namespace brenlo {

// Loads a Windows library that is not one of the loader's known DLLs by its full path in the system
// folder, its own dependencies looked for there first: the program that loads brenlo runs from a
// downloads folder, where a library of the same name could have been left. Null when it cannot.
HMODULE LoadSystemLibrary(const wchar_t* name);

// The library of bare file name |name| that the active activation context redirects to its
// side-by-side store (the host's manifest names the common controls' version 6), else the system
// folder's.
HMODULE LoadSideBySideOrSystemLibrary(const wchar_t* name);

// The address of |name| in |module| as a function pointer of type T (null when missing).
template <typename T>
bool LookUp(HMODULE module, const char* name, T* function) {
  *function = reinterpret_cast<T>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
  return *function != nullptr;
}

}  // namespace brenlo

#endif  // LEGACY_INSTALLER_SYSTEM_LIBRARY_H_
