// A stand-in for programs that the installer starts: appends its command line (UTF-8, one line) to
// the file named by VN_RECORDER_OUTPUT and exits with the number in VN_RECORDER_EXIT_CODE (0 when
// unset).

#include <windows.h>

#include <cstdlib>
#include <string>

#include "base/strings/utf_string_conversions.h"

namespace {

std::wstring GetVariable(const wchar_t* name) {
  wchar_t value[4096];
  const DWORD length = ::GetEnvironmentVariableW(name, value, static_cast<DWORD>(std::size(value)));
  return length && length < std::size(value) ? std::wstring(value, length) : std::wstring();
}

}  // namespace

int main() {
  const std::wstring output = GetVariable(L"VN_RECORDER_OUTPUT");
  if (!output.empty()) {
    HANDLE file = ::CreateFileW(output.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
      return 100;
    const std::string line = base::WideToUTF8(::GetCommandLineW()) + "\n";
    DWORD written = 0;
    const BOOL ok =
        ::WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    ::CloseHandle(file);
    if (!ok)
      return 101;
  }
  return std::atoi(base::WideToUTF8(GetVariable(L"VN_RECORDER_EXIT_CODE")).c_str());
}
