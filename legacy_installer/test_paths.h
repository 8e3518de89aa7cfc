#ifndef LEGACY_INSTALLER_TEST_PATHS_H_
#define LEGACY_INSTALLER_TEST_PATHS_H_

#include <windows.h>

#include <string>

namespace brenlo {
namespace test {

// The folder of the running test program, with a trailing "\".
inline std::wstring ProgramFolder() {
  wchar_t path[MAX_PATH];
  const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path, length);
  return folder.substr(0, folder.rfind(L'\\') + 1);
}

// A signed test file of the legacy installer (tests/make_legacy_signed_files.sh).
inline std::wstring SignedFile(const std::wstring& name) {
  return ProgramFolder() + L"testdata\\legacy_signing\\" + name;
}

// A fresh, empty folder under the temporary folder, with a trailing "\".
inline std::wstring NewTempFolder(const std::wstring& prefix) {
  wchar_t temp[MAX_PATH];
  ::GetTempPathW(MAX_PATH, temp);
  for (unsigned n = ::GetTickCount();; ++n) {
    std::wstring folder = std::wstring(temp) + prefix + std::to_wstring(n);
    if (::CreateDirectoryW(folder.c_str(), nullptr)) return folder + L"\\";
  }
}

}  // namespace test
}  // namespace brenlo

#endif  // LEGACY_INSTALLER_TEST_PATHS_H_
