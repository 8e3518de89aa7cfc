// A child process for the parent-process tests: prints GetParentProcessImagePath() as UTF-8.

#include <windows.h>

#include <string>

#include "base/strings/utf_string_conversions.h"
#include "desktop/windows/installer/service/path_utils.h"

int main() {
  const std::string path = base::WideToUTF8(GetParentProcessImagePath().value());
  DWORD written = 0;
  ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), path.data(), static_cast<DWORD>(path.size()),
              &written, nullptr);
  return path.empty() ? 1 : 0;
}
