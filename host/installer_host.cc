// The host installer program: loads the installer engine from its own folder, runs it once on the main
// thread and turns its result into the exit code (0 exactly when the engine reported success). The
// engine's other processes start this program again with other switches and judge each other by that code.
//
// The program runs from folders that others can write to (a downloads folder), and Windows looks for a
// library that is not one of its known DLLs in the program's folder first. So the engine is the only
// library taken from this folder: the host imports only known DLLs, and every library loaded after it
// starts (the engine's dependencies, and what Windows' own libraries load on demand) comes from the
// system folder.

#include <windows.h>

#include <cstdio>
#include <cwctype>
#include <string>
#include <vector>

#include "desktop/windows/installer/installer_switches.h"
#include "desktop/windows/installer/service/product_info.h"
#include "host/system_libraries_loaded_by_name.h"

namespace {

constexpr wchar_t kEngineLibrary[] = L"palvert.dll";
constexpr char kEntryPoint[] = "RunInstaller";

using RunInstallerFunction = bool (*)();
using SetDefaultDllDirectoriesFunction = BOOL(WINAPI*)(DWORD);

// From here on, libraries loaded by name come from the system folder only. SetDefaultDllDirectories
// and the LOAD_LIBRARY_SEARCH_* flags come with Windows 8 (and a loader update of Windows 7 and Vista):
// false where the loader lacks them. There the host's and the engine's imports are still safe (known
// DLLs only) and the kit loads other system libraries by full path, but a library that Windows' own
// libraries load by name on demand is looked for in this folder first: see LoadSystemLibraries.
bool RestrictLibrarySearchToSystemFolder() {
#if defined(VN_HOST_WITHOUT_DEFAULT_DLL_DIRECTORIES)
  // A test build of the host: the loader of Vista and 7 without the update.
  const SetDefaultDllDirectoriesFunction set_default_dll_directories = nullptr;
#else
  HMODULE kernel32 = ::GetModuleHandleW(L"kernel32.dll");
  auto set_default_dll_directories = reinterpret_cast<SetDefaultDllDirectoriesFunction>(
      reinterpret_cast<void*>(::GetProcAddress(kernel32, "SetDefaultDllDirectories")));
#endif
  return set_default_dll_directories && set_default_dll_directories(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

std::wstring SystemFolder() {
  std::wstring folder(MAX_PATH, L'\0');
  for (;;) {
    const UINT length = ::GetSystemDirectoryW(folder.data(), static_cast<UINT>(folder.size()));
    if (length == 0) return std::wstring();
    if (length < folder.size()) {
      folder.resize(length);
      return folder;
    }
    folder.resize(length);
  }
}

// For a process that cannot keep its own folder out of the library search: loads the system libraries
// that Windows' own libraries load by bare name from the system folder by full path (their own
// dependencies searched there first), before the engine binds to a forwarded export or any code asks
// for one by name. A library of that name already in the process is used without a search, so this
// folder is never looked at for them. They stay loaded; one that this Windows lacks is skipped.
void LoadSystemLibraries() {
  const std::wstring folder = SystemFolder();
  if (folder.empty()) return;
  for (const wchar_t* name : kSystemLibrariesLoadedByName)
    ::LoadLibraryExW((folder + L"\\" + name).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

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

// The arguments of |command_line| after the program's name, split as Windows splits them: white space
// outside quotes separates; quotes group and are dropped; 2n backslashes before a quote give n and
// the quote groups, 2n+1 give n and a quote of the text; other backslashes stay. By hand: the host
// imports no library that loads others.
std::vector<std::wstring> ArgumentsOf(const wchar_t* command_line) {
  std::vector<std::wstring> arguments;
  const wchar_t* p = command_line;
  // The program's name ends at its closing quote, or at the first white space.
  if (*p == L'"') {
    ++p;
    while (*p && *p != L'"') ++p;
    if (*p) ++p;
  } else {
    while (*p && *p != L' ' && *p != L'\t') ++p;
  }
  for (;;) {
    while (*p == L' ' || *p == L'\t') ++p;
    if (!*p) return arguments;
    std::wstring argument;
    bool quoted = false;
    while (*p && (quoted || (*p != L' ' && *p != L'\t'))) {
      size_t backslashes = 0;
      while (*p == L'\\') {
        ++backslashes;
        ++p;
      }
      if (*p == L'"') {
        argument.append(backslashes / 2, L'\\');
        if (backslashes % 2) {
          argument += L'"';
        } else {
          quoted = !quoted;
        }
        ++p;
      } else {
        argument.append(backslashes, L'\\');
        if (*p && (quoted || (*p != L' ' && *p != L'\t'))) argument += *p++;
      }
    }
    arguments.push_back(argument);
  }
}

// The switch names of this process's command line, in lower case and without their prefix ("--", "-"
// or "/") or value, as the engine reads them; none after a "--".
std::wstring SwitchesOfCommandLine() {
  std::wstring switches;
  for (const std::wstring& argument : ArgumentsOf(::GetCommandLineW())) {
    if (argument == L"--") break;
    size_t prefix = 0;
    if (argument.compare(0, 2, L"--") == 0) {
      prefix = 2;
    } else if (!argument.empty() && (argument[0] == L'-' || argument[0] == L'/')) {
      prefix = 1;
    } else {
      continue;
    }
    const size_t value = argument.find(L'=');
    std::wstring name =
        argument.substr(prefix, value == std::wstring::npos ? std::wstring::npos : value - prefix);
    for (wchar_t& c : name) c = static_cast<wchar_t>(std::towlower(c));
    switches += L"|" + name + L"|";
  }
  return switches;
}

bool HasSwitch(const std::wstring& switches, const char* name) {
  return switches.find(L"|" + std::wstring(name, name + std::char_traits<char>::length(name)) + L"|") !=
         std::wstring::npos;
}

bool PrintToStandardOutput(const char* text) {
  const HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD written = 0;
  const DWORD size = static_cast<DWORD>(std::char_traits<char>::length(text));
  return output && output != INVALID_HANDLE_VALUE &&
         ::WriteFile(output, text, size, &written, nullptr) && written == size;
}

// A full installer is often one downloaded file without its engine beside it, and it is asked for its
// internal version and stream before its package is unpacked (the package fetch's version check). The
// host is built from the same build settings as its engine, so it gives those two answers itself, as
// the engine would. Other questions (the product version depends on the branding) still need the
// engine. Returns false when the command line asks nothing the host can answer.
bool AnswerVersionQuestion(int* exit_code) {
  const std::wstring switches = SwitchesOfCommandLine();
  // The product version comes first in the engine's order of answers.
  if (HasSwitch(switches, installer::switches::kVersion)) return false;
  const char* answer = nullptr;
  char internal_version[32];
  if (HasSwitch(switches, installer::switches::kInternalVersion)) {
    std::snprintf(internal_version, sizeof(internal_version), "%d.%d", VN_VERSION_BUILD,
                  VN_VERSION_PATCH);
    answer = internal_version;
  } else if (HasSwitch(switches, installer::switches::kStream)) {
    for (const ProductInfo::Stream& stream : ProductInfo::kStreams)
      if (stream.id == VN_STREAM_ID) answer = stream.name;
  }
  if (!answer) return false;
  *exit_code = PrintToStandardOutput(answer) ? 0 : 1;
  return true;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // Keeps the current folder out of the search where the default directories cannot be set.
  ::SetDllDirectoryW(L"");
  const bool restricted = RestrictLibrarySearchToSystemFolder();
  if (!restricted) LoadSystemLibraries();
  const std::wstring engine_path = EnginePath();
  if (engine_path.empty()) return 1;
  if (::GetFileAttributesW(engine_path.c_str()) == INVALID_FILE_ATTRIBUTES &&
      ::GetLastError() == ERROR_FILE_NOT_FOUND) {
    int exit_code = 1;
    if (AnswerVersionQuestion(&exit_code)) return exit_code;
  }
  // The engine by its full path; its dependencies from the system folder, never from beside it.
  HMODULE engine = ::LoadLibraryExW(engine_path.c_str(), nullptr,
                                    restricted ? LOAD_LIBRARY_SEARCH_SYSTEM32 : 0);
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
