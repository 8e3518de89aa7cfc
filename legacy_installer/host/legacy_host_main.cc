// The legacy installer's host program: loads brenlo.dll from its own folder by full path, runs it
// once and turns its result into the exit code (0 exactly when it reported success). Its resources
// carry the progress dialog and the icon that brenlo shows.
//
// The program runs from a downloads folder, and Windows looks there first for every library that is
// not one of its known DLLs. XP's loader cannot keep that folder out of the search, so, before
// anything asks for them by name, the host loads from the system folder by full path the system
// libraries that Windows' own libraries load by name for what the host and brenlo do (XP's among
// them); a later load by name finds them in the process. It does so on every Windows.

#include <windows.h>

#include "legacy_installer/host/legacy_preloaded_libraries.h"

namespace {

using RunInstallerFunction = bool (*)();
using SetDefaultDllDirectoriesFunction = BOOL(WINAPI*)(DWORD);
using SetDllDirectoryFunction = BOOL(WINAPI*)(const wchar_t*);

constexpr DWORD kSearchSystem32 = 0x00000800;  // LOAD_LIBRARY_SEARCH_SYSTEM32, newer than XP's headers

constexpr wchar_t kLibrary[] = L"brenlo.dll";

// Where the loader offers it (Windows 8, and Vista and 7 with the loader update), libraries loaded
// by name come from the system folder only from here on; false where it does not (XP).
bool RestrictLibrarySearchToSystemFolder(HMODULE kernel32) {
#if defined(VN_HOST_WITHOUT_DEFAULT_DLL_DIRECTORIES)
  // A test build of the host: the loader of XP.
  (void)kernel32;
  const SetDefaultDllDirectoriesFunction set_default_dll_directories = nullptr;
#else
  auto set_default_dll_directories = reinterpret_cast<SetDefaultDllDirectoriesFunction>(
      reinterpret_cast<void*>(::GetProcAddress(kernel32, "SetDefaultDllDirectories")));
#endif
  return set_default_dll_directories && set_default_dll_directories(kSearchSystem32);
}

// Loads the system libraries of the list from the system folder by full path (their own
// dependencies searched there first). They stay loaded; a name that this Windows lacks is skipped.
void LoadSystemLibraries() {
  wchar_t path[MAX_PATH + 64];
  const UINT length = ::GetSystemDirectoryW(path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return;
  path[length] = L'\\';
  for (const wchar_t* name : kLegacyPreloadedLibraries) {
    UINT i = 0;
    for (; name[i] && length + 1 + i < MAX_PATH + 63; ++i) path[length + 1 + i] = name[i];
    if (name[i]) continue;
    path[length + 1 + i] = L'\0';
    ::LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // The program runs from a downloads folder: neither the current folder nor (where the loader
  // can say so) the program's own folder is searched for the libraries loaded by name.
  // Both functions are looked up: XP SP3 has the first, only later loaders the second.
  HMODULE kernel32 = ::GetModuleHandleW(L"kernel32.dll");
  auto set_dll_directory = reinterpret_cast<SetDllDirectoryFunction>(
      reinterpret_cast<void*>(::GetProcAddress(kernel32, "SetDllDirectoryW")));
  if (set_dll_directory) set_dll_directory(L"");
  const bool restricted = RestrictLibrarySearchToSystemFolder(kernel32);
  // Where the search is restricted as well: not every load by name that Windows' own libraries
  // make follows the process's default directories (a planted dbghelp.dll ran otherwise).
  LoadSystemLibraries();

  wchar_t path[MAX_PATH + 16];
  const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return 1;
  DWORD slash = length;
  while (slash > 0 && path[slash - 1] != L'\\') --slash;
  if (slash == 0) return 1;
  for (DWORD i = 0; i <= sizeof(kLibrary) / sizeof(wchar_t) - 1; ++i) path[slash + i] = kLibrary[i];

  HMODULE library =
      ::LoadLibraryExW(path, nullptr, restricted ? kSearchSystem32 : 0);
  if (!library) return 1;
  auto run_installer = reinterpret_cast<RunInstallerFunction>(
      reinterpret_cast<void*>(::GetProcAddress(library, "RunInstaller")));
  if (!run_installer) return 1;
  return run_installer() ? 0 : 1;
}
