// Calls the kit and service functions that load Windows libraries at run time, and prints what they
// gave on one line: "user ok" for the user's name, then the MD5 of "abc".

#include <windows.h>

#include <cstdio>
#include <string>

#include "base/hash/md5.h"
#include "desktop/windows/installer/service/user_utils.h"

int wmain() {
  // A planted library in place of a system one lacks the functions: calling one must end the run, not
  // hang it in the crash handling.
  ::SetUnhandledExceptionFilter([](EXCEPTION_POINTERS*) -> LONG {
    std::printf("crashed");
    std::fflush(stdout);
    ::ExitProcess(3);
  });
  std::wstring name;
  std::printf("user %s md5 %s", GetUserNameInFormat(&name, NameSamCompatible) ? "ok" : "failed",
              base::MD5String("abc").c_str());
  return 0;
}
