/*
 * Maps integer keys to file paths. Get looks first in an override map and then asks each
 * registered provider whose key range contains the key, in registration order, taking the first
 * that succeeds. The built-in provider is always first and answers from the executable or module
 * file name, the temp and current directories, the Windows and system directories, and shell known
 * folders. One mutex guards both tables, but providers run outside it. An empty result counts as
 * failure.
 */
#include "base/path_service.h"

#include <windows.h>
// Defines the FOLDERID_ constants here (selectany) instead of needing libuuid.
#include <initguid.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "base/files/file_util.h"

namespace base {
namespace {

struct Provider {
  PathService::ProviderFunc func;
  int key_start;
  int key_end;
};

std::mutex g_lock;

// Allocated once and never deleted, so no destructor runs for it at exit.
std::map<int, FilePath>& Overrides() {
  static auto* overrides = new std::map<int, FilePath>();
  return *overrides;
}

std::vector<Provider>& Providers() {
  // Key ranges are half-open [key_start, key_end).
  static auto* providers = new std::vector<Provider>{{PathProvider, PATH_START, PATH_END}};
  return *providers;
}

// A null module means the executable. When the name does not fit, GetModuleFileNameW returns the
// buffer size, so the buffer doubles (260, 520, 1040, ...) until the length is less than the size.
bool GetModulePath(HMODULE module, FilePath* path) {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        ::GetModuleFileNameW(module, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0)
      return false;
    if (length < buffer.size()) {
      buffer.resize(length);
      *path = FilePath(buffer);
      return true;
    }
    buffer.resize(buffer.size() * 2);
  }
}

// The module this function was linked into.
HMODULE CurrentModule() {
  // FROM_ADDRESS finds the module that contains this function's code, and UNCHANGED_REFCOUNT means
  // the handle needs no FreeLibrary. If the call fails, module stays null.
  HMODULE module = nullptr;
  ::GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(&CurrentModule), &module);
  return module;
}

bool GetKnownFolder(REFKNOWNFOLDERID id, FilePath* path) {
  wchar_t* folder = nullptr;
  const HRESULT hr = ::SHGetKnownFolderPath(id, 0, nullptr, &folder);
  const bool ok = SUCCEEDED(hr) && folder;
  if (ok)
    *path = FilePath(folder);
  ::CoTaskMemFree(folder);
  return ok;
}

bool IsWow64() {
  BOOL wow64 = FALSE;
  return ::IsWow64Process(::GetCurrentProcess(), &wow64) && wow64;
}

bool GetSystemFolder(UINT (WINAPI* getter)(LPWSTR, UINT), FilePath* path) {
  wchar_t buffer[MAX_PATH + 1];
  // On success the getter returns the length without the terminator. A larger value is the size it
  // would need, so anything above MAX_PATH means the path did not fit.
  const UINT length = getter(buffer, MAX_PATH + 1);
  if (length == 0 || length > MAX_PATH)
    return false;
  *path = FilePath(std::wstring_view(buffer, length));
  return true;
}

bool GetFromProviders(int key, FilePath* path) {
  std::vector<Provider> providers;
  {
    std::lock_guard<std::mutex> lock(g_lock);
    auto it = Overrides().find(key);
    if (it != Overrides().end()) {
      *path = it->second;
      return true;
    }
    // The providers are copied so they run after the lock is released. Because std::mutex is not
    // recursive, a provider that calls Get or Override would otherwise deadlock.
    providers = Providers();
  }
  for (const Provider& provider : providers) {
    if (key >= provider.key_start && key < provider.key_end && provider.func(key, path))
      return true;
  }
  return false;
}

}  // namespace

bool PathProvider(int key, FilePath* path) {
  FilePath result;
  switch (key) {
    case FILE_EXE:
      if (!GetModulePath(nullptr, &result))
        return false;
      break;
    case DIR_EXE:
      if (!GetModulePath(nullptr, &result))
        return false;
      result = result.DirName();
      break;
    case FILE_MODULE:
      if (!GetModulePath(CurrentModule(), &result))
        return false;
      break;
    case DIR_MODULE:
      if (!GetModulePath(CurrentModule(), &result))
        return false;
      result = result.DirName();
      break;
    case DIR_TEMP:
      if (!GetTempDir(&result))
        return false;
      break;
    case DIR_CURRENT:
      if (!GetCurrentDirectory(&result))
        return false;
      break;
    case DIR_WINDOWS:
      if (!GetSystemFolder(::GetWindowsDirectoryW, &result))
        return false;
      break;
    case DIR_SYSTEM:
      if (!GetSystemFolder(::GetSystemDirectoryW, &result))
        return false;
      break;
    case DIR_PROGRAM_FILES:
      if (!GetKnownFolder(FOLDERID_ProgramFiles, &result))
        return false;
      break;
    case DIR_PROGRAM_FILESX86:
      // 32-bit Windows has no separate x86 folder and may not know the id.
      if (!GetKnownFolder(FOLDERID_ProgramFilesX86, &result) &&
          !GetKnownFolder(FOLDERID_ProgramFiles, &result)) {
        return false;
      }
      break;
    case DIR_PROGRAM_FILES6432: {
      // A 32-bit process is shown the x86 folder for FOLDERID_ProgramFiles.
      wchar_t buffer[MAX_PATH + 1];
      // ProgramW6432 is read only under WOW64. As with GetSystemFolder, a length above MAX_PATH
      // means the buffer was too small, and the code then falls back to the known folder.
      const DWORD length = IsWow64() ? ::GetEnvironmentVariableW(L"ProgramW6432", buffer, MAX_PATH + 1) : 0;
      if (length > 0 && length <= MAX_PATH)
        result = FilePath(std::wstring_view(buffer, length));
      else if (!GetKnownFolder(FOLDERID_ProgramFiles, &result))
        return false;
      break;
    }
    case DIR_LOCAL_APP_DATA:
      if (!GetKnownFolder(FOLDERID_LocalAppData, &result))
        return false;
      break;
    case DIR_ROAMING_APP_DATA:
      if (!GetKnownFolder(FOLDERID_RoamingAppData, &result))
        return false;
      break;
    case DIR_COMMON_APP_DATA:
      if (!GetKnownFolder(FOLDERID_ProgramData, &result))
        return false;
      break;
    case DIR_USER_DESKTOP:
      if (!GetKnownFolder(FOLDERID_Desktop, &result))
        return false;
      break;
    case DIR_COMMON_DESKTOP:
      if (!GetKnownFolder(FOLDERID_PublicDesktop, &result))
        return false;
      break;
    case DIR_START_MENU:
      if (!GetKnownFolder(FOLDERID_Programs, &result))
        return false;
      break;
    case DIR_COMMON_START_MENU:
      if (!GetKnownFolder(FOLDERID_CommonPrograms, &result))
        return false;
      break;
    case DIR_HOME:
      // Falls back to the temp directory, and then to the root of drive C.
      if (!GetKnownFolder(FOLDERID_Profile, &result) && !GetTempDir(&result))
        result = FilePath(L"C:\\");
      break;
    default:
      return false;
  }
  *path = result;
  return true;
}

bool PathService::Get(int key, FilePath* path) {
  FilePath result;
  if (!GetFromProviders(key, &result) || result.empty())
    return false;
  *path = result;
  return true;
}

bool PathService::Override(int key, const FilePath& path) {
  // Overrides are stored in absolute form. If MakeAbsoluteFilePath yields an empty path, nothing
  // is stored.
  const FilePath absolute = MakeAbsoluteFilePath(path);
  if (absolute.empty())
    return false;
  std::lock_guard<std::mutex> lock(g_lock);
  // Replaces any earlier override for the same key.
  Overrides()[key] = absolute;
  return true;
}

bool PathService::RemoveOverride(int key) {
  std::lock_guard<std::mutex> lock(g_lock);
  return Overrides().erase(key) != 0;
}

void PathService::RegisterProvider(ProviderFunc provider, int key_start, int key_end) {
  std::lock_guard<std::mutex> lock(g_lock);
  // Appended after earlier providers, so where ranges overlap the earlier provider is asked first.
  Providers().push_back({provider, key_start, key_end});
}

}  // namespace base
