/*
 * Loads Windows libraries by full path from the system folder, or from the side-by-side store when
 * the active activation context redirects the name. Each entry point first requires a bare file
 * name. GetSystemLibraryProc loads through LoadSystemLibrary, and LoadSideBySideOrSystemLibrary
 * falls back to it when no redirection is found.
 */
#include "base/win/system_library.h"

#include <string>

#include "base/logging.h"

namespace base::win {

namespace {

// GetSystemDirectoryW returns the length without the terminator when the buffer is big enough, and
// otherwise the size it needs including the terminator. For example, with 260 slots and a 300-slot
// need it returns 300, the loop resizes to 300, and the next call returns 299, which fits. Zero
// means failure and yields an empty string.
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

// A colon is refused too, so a drive-relative name such as C:x.dll never reaches the path joined
// onto the system folder.
bool IsBareFileName(const std::wstring& name) {
  return !name.empty() && name.find_first_of(L"\\/:") == std::wstring::npos && name != L"." &&
         name != L"..";
}

}  // namespace

HMODULE LoadSystemLibrary(const wchar_t* file_name) {
  const std::wstring name(file_name ? file_name : L"");
  if (!IsBareFileName(name)) {
    LOG(ERROR) << "Not a bare library name: " << name;
    return nullptr;
  }
  const std::wstring folder = SystemFolder();
  if (folder.empty()) {
    PLOG(ERROR) << "GetSystemDirectoryW";
    return nullptr;
  }
  const std::wstring path = folder + L"\\" + name;
  // With a full path, LOAD_WITH_ALTERED_SEARCH_PATH searches the library's dependencies in its own
  // folder first; it works on every Windows version, unlike the LOAD_LIBRARY_SEARCH_* flags.
  HMODULE module = ::LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!module) PLOG(ERROR) << "Cannot load " << path;
  return module;
}

HMODULE LoadSideBySideOrSystemLibrary(const wchar_t* file_name) {
  const std::wstring name(file_name ? file_name : L"");
  if (!IsBareFileName(name)) {
    LOG(ERROR) << "Not a bare library name: " << name;
    return nullptr;
  }
  ACTCTX_SECTION_KEYED_DATA redirection = {};
  redirection.cbSize = sizeof(redirection);
  if (!::FindActCtxSectionStringW(0, nullptr, ACTIVATION_CONTEXT_SECTION_DLL_REDIRECTION,
                                  name.c_str(), &redirection)) {
    return LoadSystemLibrary(file_name);
  }
  HMODULE module = ::LoadLibraryW(name.c_str());
  if (!module) PLOG(ERROR) << "Cannot load " << name << " from the side-by-side store";
  return module;
}

FARPROC GetSystemLibraryProc(const wchar_t* file_name, const char* function_name) {
  HMODULE module = LoadSystemLibrary(file_name);
  return module ? ::GetProcAddress(module, function_name) : nullptr;
}

}  // namespace base::win
