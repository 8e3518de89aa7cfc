// The host installer program: loads the installer engine from its own folder, runs it once on the main
// thread and turns its result into the exit code (0 exactly when the engine reported success). The
// engine's other processes start this program again with other switches and judge each other by that code.

#include <windows.h>

#include <string>

namespace {

constexpr wchar_t kEngineLibrary[] = L"palvert.dll";
constexpr char kEntryPoint[] = "RunInstaller";

using RunInstallerFunction = bool (*)();

// The engine is loaded by its full path beside this executable: never through the library search
// order, which would also look in the current folder and on PATH.
std::wstring EnginePath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return std::wstring();
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  const size_t slash = path.find_last_of(L"\\/");
  if (slash == std::wstring::npos) return std::wstring();
  return path.substr(0, slash + 1) + kEngineLibrary;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // Keep the DLL search order away from the current folder for everything the engine loads later.
  ::SetDllDirectoryW(L"");
  const std::wstring engine_path = EnginePath();
  if (engine_path.empty()) return 1;
  HMODULE engine = ::LoadLibraryExW(engine_path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!engine) {
    ::OutputDebugStringW((L"Cannot load " + engine_path + L"\n").c_str());
    return 1;
  }
  auto run_installer =
      reinterpret_cast<RunInstallerFunction>(reinterpret_cast<void*>(::GetProcAddress(engine, kEntryPoint)));
  if (!run_installer) {
    ::OutputDebugStringW(L"The installer engine has no RunInstaller export\n");
    return 1;
  }
  return run_installer() ? 0 : 1;
}
