/*
 * Reads facts of the current process for crash keys: its user-mode exception policy and WOW64
 * state, through kernel32 exports looked up at run time, and the base, size and path of a fixed
 * list of modules. A value that cannot be read comes back empty, and for modules it is left out.
 */
#include "desktop/windows/crash_reporter/client_key_values.h"

#include <windows.h>

#include <psapi.h>

#include <cstdio>


namespace crash_reporter {

namespace {

using GetPolicyFunction = BOOL(WINAPI*)(LPDWORD);
using IsWow64ProcessFunction = BOOL(WINAPI*)(HANDLE, PBOOL);

// Looked up by name, so an export absent on this Windows gives nullptr rather than stopping the
// process from loading.
FARPROC Kernel32Function(const char* name) {
  HMODULE kernel32 = ::GetModuleHandleW(L"kernel32.dll");
  return kernel32 ? ::GetProcAddress(kernel32, name) : nullptr;
}

}  // namespace

std::string GetExceptionPolicyKeyValue() {
  const auto get_policy =
      reinterpret_cast<GetPolicyFunction>(reinterpret_cast<void*>(Kernel32Function("GetProcessUserModeExceptionPolicy")));
  DWORD flags = 0;
  if (!get_policy || !get_policy(&flags)) return std::string();
  char text[16];
  // Flags 1 give "0x0001"; wider values print all their digits.
  std::snprintf(text, sizeof(text), "0x%04lx", static_cast<unsigned long>(flags));
  return text;
}

std::string GetIsWow64KeyValue() {
  const auto is_wow64 =
      reinterpret_cast<IsWow64ProcessFunction>(reinterpret_cast<void*>(Kernel32Function("IsWow64Process")));
  BOOL wow64 = FALSE;
  if (!is_wow64 || !is_wow64(::GetCurrentProcess(), &wow64)) return std::string();
  return wow64 ? "1" : "0";
}

std::string GetModulesKeyValue() {
  // nullptr stands for the executable itself; modules that are not loaded are skipped.
  const wchar_t* const kModules[] = {nullptr,          L"varnu_browser.dll", L"varnu_child.dll",
                                     L"KernelBase.dll", L"kernel32.dll",      L"ntdll.dll",
                                     L"user32.dll",     L"msvcrt.dll"};
  std::string result;
  for (const wchar_t* name : kModules) {
    HMODULE module = ::GetModuleHandleW(name);
    if (!module) continue;
    MODULEINFO info = {};
    if (!::GetModuleInformation(::GetCurrentProcess(), module, &info, sizeof(info))) continue;
    char path[MAX_PATH];
    const DWORD length = ::GetModuleFileNameA(module, path, MAX_PATH);
    // A length of MAX_PATH means the path was cut short, so the module is skipped.
    if (length == 0 || length >= MAX_PATH) continue;
    const std::string full_path(path, length);
    const size_t slash = full_path.find_last_of('\\');
    const std::string base_name = slash == std::string::npos ? full_path : full_path.substr(slash + 1);
    char numbers[64];
    std::snprintf(numbers, sizeof(numbers), ":%llx:%lx:",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(info.lpBaseOfDll)),
                  static_cast<unsigned long>(info.SizeOfImage));
    // A module x.exe at 400000 of size 5000 in C:\a adds "x.exe:400000:5000:C:\a\x.exe::".
    result += base_name + numbers + full_path + "::";
  }
  return result;
}

}  // namespace crash_reporter
