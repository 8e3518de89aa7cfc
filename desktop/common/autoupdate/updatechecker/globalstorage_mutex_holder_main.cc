// Started by the global storage tests as the other process: takes the session's mutex
// "vauc_registry_mutex" (waiting at most ten seconds), then sets the event named by its first
// argument. With a second argument it waits (at most a minute) for the event of that name and
// lets the mutex go; without one it ends holding the mutex, which abandons it.
// Exit codes: 0 done, 2 bad arguments or events, 3 the mutex could not be taken, 4 never released.

#include <windows.h>

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) return 2;
  HANDLE ready = ::OpenEventA(EVENT_MODIFY_STATE, FALSE, argv[1]);
  HANDLE release = argc == 3 ? ::OpenEventA(SYNCHRONIZE, FALSE, argv[2]) : nullptr;
  if (!ready || (argc == 3 && !release)) return 2;

  HANDLE mutex = ::CreateMutexW(nullptr, FALSE, L"vauc_registry_mutex");
  if (!mutex) mutex = ::OpenMutexW(SYNCHRONIZE, FALSE, L"vauc_registry_mutex");
  if (!mutex) return 3;
  const DWORD taken = ::WaitForSingleObject(mutex, 10 * 1000);
  if (taken != WAIT_OBJECT_0 && taken != WAIT_ABANDONED) return 3;
  ::SetEvent(ready);
  if (!release) return 0;

  const bool released = ::WaitForSingleObject(release, 60 * 1000) == WAIT_OBJECT_0;
  ::ReleaseMutex(mutex);
  return released ? 0 : 4;
}
