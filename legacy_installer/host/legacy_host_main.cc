// The legacy installer's host program: loads brenlo.dll from its own folder by full path, runs it
// once and turns its result into the exit code (0 exactly when it reported success). Its resources
// carry the progress dialog and the icon that brenlo shows.

#include <windows.h>

namespace {

using RunInstallerFunction = bool (*)();
using SetDefaultDllDirectoriesFunction = BOOL(WINAPI*)(DWORD);
using SetDllDirectoryFunction = BOOL(WINAPI*)(const wchar_t*);

constexpr DWORD kSearchSystem32 = 0x00000800;  // LOAD_LIBRARY_SEARCH_SYSTEM32, newer than XP's headers

constexpr wchar_t kLibrary[] = L"brenlo.dll";

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // The program runs from a downloads folder: neither the current folder nor (where the loader
  // can say so) the program's own folder is searched for the libraries loaded by name.
  // Both functions are looked up: XP SP3 has the first, only later loaders the second.
  HMODULE kernel32 = ::GetModuleHandleW(L"kernel32.dll");
  auto set_dll_directory = reinterpret_cast<SetDllDirectoryFunction>(
      reinterpret_cast<void*>(::GetProcAddress(kernel32, "SetDllDirectoryW")));
  if (set_dll_directory) set_dll_directory(L"");
  auto set_default_dll_directories = reinterpret_cast<SetDefaultDllDirectoriesFunction>(
      reinterpret_cast<void*>(::GetProcAddress(kernel32, "SetDefaultDllDirectories")));
  const bool restricted =
      set_default_dll_directories && set_default_dll_directories(kSearchSystem32);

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
