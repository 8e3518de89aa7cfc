// Stands in for the downloaded installer for Windows XP and Vista in the legacy installer's tests.
// With "--internal-version" it prints VN_TEST_LEGACY_VERSION (default "1550.40") and ends with
// VN_TEST_LEGACY_PROBE_EXIT (default 0). Otherwise it writes its command line, as UTF-8, into the
// file that VN_TEST_LEGACY_RECORD names.

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

namespace {

std::wstring Variable(const wchar_t* name, const wchar_t* fallback) {
  wchar_t value[4096];
  const DWORD length = ::GetEnvironmentVariableW(name, value, 4096);
  if (length == 0 || length >= 4096) return fallback;
  return std::wstring(value, length);
}

std::string Utf8(const std::wstring& text) {
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
  std::string out(size, '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), &out[0], size,
                        nullptr, nullptr);
  return out;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::wcscmp(argv[i], L"--internal-version") == 0) {
      const std::string version = Utf8(Variable(L"VN_TEST_LEGACY_VERSION", L"1550.40"));
      DWORD written = 0;
      ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), version.data(),
                  static_cast<DWORD>(version.size()), &written, nullptr);
      return std::wcstol(Variable(L"VN_TEST_LEGACY_PROBE_EXIT", L"0").c_str(), nullptr, 10);
    }
  }
  const std::wstring record = Variable(L"VN_TEST_LEGACY_RECORD", L"");
  if (record.empty()) return 2;
  HANDLE file = ::CreateFileW(record.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 3;
  const std::string line = Utf8(::GetCommandLineW());
  DWORD written = 0;
  ::WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  ::CloseHandle(file);
  return 0;
}
