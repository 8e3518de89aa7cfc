// A library planted beside a program under the name of a library that the program must never take from
// its own folder. If its code ever runs it leaves "<its file name>.ran" in the folder named by the
// environment variable VN_TEST_MARKER_DIR.

#include <windows.h>

#include <string>

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID) {
  if (reason != DLL_PROCESS_ATTACH) return TRUE;
  wchar_t folder[MAX_PATH];
  const DWORD folder_length = ::GetEnvironmentVariableW(L"VN_TEST_MARKER_DIR", folder, MAX_PATH);
  wchar_t path[MAX_PATH];
  const DWORD path_length = ::GetModuleFileNameW(self, path, MAX_PATH);
  if (folder_length == 0 || folder_length >= MAX_PATH || path_length == 0 || path_length >= MAX_PATH)
    return TRUE;
  const std::wstring own_path(path, path_length);
  const std::wstring marker = std::wstring(folder, folder_length) + L"\\" +
                              own_path.substr(own_path.find_last_of(L"\\/") + 1) + L".ran";
  HANDLE file = ::CreateFileW(marker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) ::CloseHandle(file);
  return TRUE;
}
