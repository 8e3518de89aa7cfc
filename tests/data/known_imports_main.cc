// Imports the same Windows libraries as the launcher and does nothing else: run in a planted folder,
// it shows which libraries those imports bring along when the program is loaded, before any code of
// its own runs (on Windows they come from the system folder with the known DLLs that import them).

#include <windows.h>

#include <objbase.h>
#include <oleauto.h>
#include <shellapi.h>
#include <shlwapi.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // Referenced, never called: each makes its library an import.
  static void* volatile const kImports[] = {
      reinterpret_cast<void*>(&::RegCloseKey),   reinterpret_cast<void*>(&::CoUninitialize),
      reinterpret_cast<void*>(&::SysFreeString), reinterpret_cast<void*>(&::ShellExecuteExW),
      reinterpret_cast<void*>(&::PathFileExistsW), reinterpret_cast<void*>(&::MessageBoxW)};
  return kImports[0] ? 0 : 1;
}
