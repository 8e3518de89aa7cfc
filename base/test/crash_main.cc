// Started by the crash test of the test prefix: ends in an access violation on a thread of its own
// while the main thread waits for it, as a test binary does when code under test crashes there.
#include <windows.h>

namespace {

DWORD WINAPI Crash(void*) {
  *static_cast<volatile int*>(nullptr) = 1;
  return 0;
}

}  // namespace

int main() {
  HANDLE thread = ::CreateThread(nullptr, 0, &Crash, nullptr, 0, nullptr);
  if (!thread)
    return 2;
  ::WaitForSingleObject(thread, INFINITE);
  return 3;
}
