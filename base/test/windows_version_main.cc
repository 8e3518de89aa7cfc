// Started by the Windows version tests under several names, each with its own Wine version setting:
// prints what the kit reads of the system, one "key=value" per line.
#include <cstdio>

#include "base/win/windows_version.h"

int main() {
  using base::win::OSInfo;
  const OSInfo& info = OSInfo::GetInstance();
  const base::win::VersionNumber number = info.version_number();
  std::printf("version=%d\n", static_cast<int>(base::win::GetVersion()));
  std::printf("number=%u.%u.%u\n", number.major, number.minor, number.build);
  std::printf("arch=%s\n", info.architecture() == base::win::WindowsArchitecture::X64   ? "x64"
                           : info.architecture() == base::win::WindowsArchitecture::X86 ? "x86"
                                                                                         : "other");
  std::printf("wow64=%d\n", info.is_wow64() ? 1 : 0);
  return 0;
}
