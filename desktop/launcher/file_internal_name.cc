/*
 * Reads a file's InternalName from its version resource through version.dll functions resolved
 * from the system folder. The size call sizes a buffer, the info call fills it, and the
 * Translation entry gives the first language and code page. These select the StringFileInfo block
 * that is queried for InternalName. Each failing step returns an empty string.
 */
#include "desktop/launcher/file_internal_name.h"

#include <windows.h>

#include <cwchar>
#include <vector>

#include "base/win/system_library.h"

namespace {

// version.dll is not a known DLL on every Windows: loaded from the system folder, never by name.
using GetFileVersionInfoSizeFunction = DWORD(WINAPI*)(const wchar_t*, DWORD*);
using GetFileVersionInfoFunction = BOOL(WINAPI*)(const wchar_t*, DWORD, DWORD, void*);
using VerQueryValueFunction = BOOL(WINAPI*)(const void*, const wchar_t*, void**, UINT*);

}  // namespace

std::wstring GetFileInternalName(const base::FilePath& path) {
  // Static, so each function is resolved once per process; if any is missing, every call returns
  // empty.
  static const auto get_size = base::win::GetSystemLibraryFunction<GetFileVersionInfoSizeFunction>(
      L"version.dll", "GetFileVersionInfoSizeW");
  static const auto get_info = base::win::GetSystemLibraryFunction<GetFileVersionInfoFunction>(
      L"version.dll", "GetFileVersionInfoW");
  static const auto query = base::win::GetSystemLibraryFunction<VerQueryValueFunction>(
      L"version.dll", "VerQueryValueW");
  if (!get_size || !get_info || !query)
    return std::wstring();
  DWORD handle = 0;
  const DWORD size = get_size(path.value().c_str(), &handle);
  // Zero means the file has no version resource or could not be read.
  if (size == 0)
    return std::wstring();
  std::vector<unsigned char> data(size);
  if (!get_info(path.value().c_str(), 0, size, data.data()))
    return std::wstring();
  void* translation = nullptr;
  UINT translation_size = 0;
  // Each translation entry is two WORDs, 4 bytes, so fewer bytes cannot hold even one.
  if (!query(data.data(), L"\\VarFileInfo\\Translation", &translation, &translation_size) ||
      translation_size < 4) {
    return std::wstring();
  }
  const WORD* language_and_code_page = static_cast<const WORD*>(translation);
  wchar_t sub_block[64];
  // Example: language 0x0409 and code page 0x04b0 give "\StringFileInfo\040904b0\InternalName", 37
  // characters, within the 64-wide buffer since each WORD prints as exactly four hex digits.
  std::swprintf(sub_block, 64, L"\\StringFileInfo\\%04x%04x\\InternalName",
                language_and_code_page[0], language_and_code_page[1]);
  void* name = nullptr;
  UINT name_length = 0;
  if (!query(data.data(), sub_block, &name, &name_length) || !name || name_length == 0)
    return std::wstring();
  std::wstring result(static_cast<const wchar_t*>(name), name_length);
  // The length counts the terminating NUL.
  while (!result.empty() && result.back() == L'\0')
    result.pop_back();
  return result;
}
