/*
 * Loads a Windows library either from the side-by-side store that the active activation context
 * names for it, or by its full path in the system folder.
 */
#include "legacy_installer/system_library.h"

#include <string>

namespace brenlo {

HMODULE LoadSystemLibrary(const wchar_t* name) {
  wchar_t folder[MAX_PATH + 1];
  const UINT length = ::GetSystemDirectoryW(folder, MAX_PATH + 1);
  // Zero means failure; a larger length means the folder did not fit the buffer.
  if (length == 0 || length > MAX_PATH) return nullptr;
  std::wstring path(folder, length);
  path += L"\\";
  path += name;
  return ::LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

HMODULE LoadSideBySideOrSystemLibrary(const wchar_t* name) {
  ACTCTX_SECTION_KEYED_DATA redirection = {};
  redirection.cbSize = sizeof(redirection);
  if (!::FindActCtxSectionStringW(0, nullptr, ACTIVATION_CONTEXT_SECTION_DLL_REDIRECTION, name,
                                  &redirection)) {
    return LoadSystemLibrary(name);
  }
  return ::LoadLibraryW(name);
}

}  // namespace brenlo
