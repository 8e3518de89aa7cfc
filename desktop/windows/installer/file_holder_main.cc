// Started by the tests as a process that holds a file open so that nobody may write, rename or
// delete it, until it is ended: file_holder <file> <marker> [share-read]. It creates <marker> once
// it holds the file. With "share-read" others may still read the file.

#include <windows.h>

#include <cwchar>

int wmain(int argc, wchar_t** argv) {
  if (argc < 3)
    return 2;
  const DWORD share = argc > 3 && std::wcscmp(argv[3], L"share-read") == 0 ? FILE_SHARE_READ : 0;
  const HANDLE file = ::CreateFileW(argv[1], GENERIC_READ, share, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return 3;
  const HANDLE held = ::CreateFileW(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (held == INVALID_HANDLE_VALUE)
    return 4;
  ::CloseHandle(held);
  ::Sleep(10 * 60 * 1000);
  ::CloseHandle(file);
  return 0;
}
