// The browser's start program: reads the two facts it needs from the install log beside it, then
// runs Launch once. It runs from the install folder, which for an installation of one user is the
// user's to write: every library it loads after it starts comes from the system folder.

#include <windows.h>

#include <string>

#include "base/command_line.h"
#include "base/logging.h"
#include "desktop/launcher/file_internal_name.h"
#include "desktop/launcher/install_status.h"
#include "desktop/launcher/launcher.h"
#include "desktop/launcher/launcher_system.h"
#include "desktop/launcher/startup_profiler.h"
#include "host/system_libraries_loaded_by_name.h"

namespace {

constexpr DWORD kModulePathSize = 260;
constexpr char kStartupGroup[] = "startup";

std::wstring SystemFolder() {
  wchar_t folder[MAX_PATH];
  const UINT length = ::GetSystemDirectoryW(folder, MAX_PATH);
  return length && length < MAX_PATH ? std::wstring(folder, length) : std::wstring();
}

// Libraries loaded by name come from the system folder only. Where the loader cannot be told so
// (Vista and 7 without its update), the system libraries that Windows loads by name are loaded
// from the system folder first, so that a later load by name finds them in the process.
void KeepProgramFolderOutOfLibrarySearch() {
  ::SetDllDirectoryW(L"");
  using SetDefaultDllDirectoriesFunction = BOOL(WINAPI*)(DWORD);
  const auto set_default_dll_directories = reinterpret_cast<SetDefaultDllDirectoriesFunction>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"),
                                               "SetDefaultDllDirectories")));
  if (set_default_dll_directories && set_default_dll_directories(LOAD_LIBRARY_SEARCH_SYSTEM32))
    return;
  const std::wstring folder = SystemFolder();
  if (folder.empty())
    return;
  for (const wchar_t* name : kSystemLibrariesLoadedByName)
    ::LoadLibraryExW((folder + L"\\" + name).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

bool HasTracingText() {
  int count = 0;
  wchar_t** arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  bool found = false;
  for (int i = 0; arguments && i < count && !found; ++i)
    found = std::wstring(arguments[i]).find(L"--trace-startup") != std::wstring::npos;
  if (arguments)
    ::LocalFree(arguments);
  return found;
}

#if defined(VN_LAUNCHER_FACTS_FROM_ENVIRONMENT)
// The real system's answers, but whether the user is an administrator from "admin=0" or "admin=1"
// in VN_TEST_SYSTEM_FACTS (the test edition of the engine reads the same variable).
LauncherSystem LauncherSystemFromEnvironment() {
  LauncherSystem system = GetLauncherSystem();
  wchar_t value[1024];
  const DWORD length = ::GetEnvironmentVariableW(L"VN_TEST_SYSTEM_FACTS", value, 1024);
  const std::wstring facts = length && length < 1024 ? std::wstring(value, length) : std::wstring();
  for (const wchar_t* fact : {L"admin=0", L"admin=1"}) {
    const size_t at = facts.find(fact);
    const size_t end = at + wcslen(fact);
    if (at != std::wstring::npos && (at == 0 || facts[at - 1] == L';') &&
        (end == facts.size() || facts[end] == L';')) {
      const bool admin = fact[6] == L'1';
      system.is_user_admin = [admin] { return admin; };
    }
  }
  return system;
}
#endif

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  KeepProgramFolderOutOfLibrarySearch();
  base::CommandLine::Init(0, nullptr);
  logging::LoggingSettings settings;
  settings.logging_dest = logging::LOG_TO_SYSTEM_DEBUG_LOG | logging::LOG_TO_STDERR;
  logging::InitLogging(settings);

  StartupProfilerInterface* profiler = GetStartupProfiler();
  profiler->SetEnabled(HasTracingText());
  profiler->Begin(kStartupGroup, "Main");
  profiler->Begin(kStartupGroup, "Main_without_Launch");

  wchar_t module_path[kModulePathSize];
  const DWORD length = ::GetModuleFileNameW(nullptr, module_path, kModulePathSize);
  const std::wstring module(module_path, length < kModulePathSize ? length : 0);

  if (!::IsProcessorFeaturePresent(PF_XMMI64_INSTRUCTIONS_AVAILABLE)) {
    const std::wstring caption = GetFileInternalName(base::FilePath(module));
    const std::wstring text = caption + L" requires a computer that supports SSE2 instructions.";
    ::MessageBoxW(nullptr, text.c_str(), caption.c_str(), MB_OK);
    return -1;
  }

  const std::wstring program_folder = module.substr(0, module.find_last_of(L'\\') + 1);
  std::wstring subfolder;
  bool all_users = false;
  const bool status_ok = ReadInstallStatus(
      base::FilePath(program_folder + L"installation_status.xml"), &subfolder, &all_users);
  profiler->End(kStartupGroup, "Main_without_Launch");
#if defined(VN_LAUNCHER_FACTS_FROM_ENVIRONMENT)
  // Test edition only: the user's administrator fact, which a test machine cannot change.
  const ScopedLauncherSystemForTesting facts(LauncherSystemFromEnvironment());
#endif
  Launch(subfolder.c_str(), all_users, status_ok);
  profiler->End(kStartupGroup, "Main");
  profiler->WriteLog("launcher_main.log");
  return 0;
}
