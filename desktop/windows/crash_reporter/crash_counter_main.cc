// Counts crashes into a counter file from a process of its own, as a second reporter does:
//   crash_counter_helper.exe <counter file> <process type> <count>
// Adds 1 <count> times, each waking the store's writer, then stops the store. Exit code 0, or 2 for
// bad arguments.
#include <windows.h>

#include "base/files/file_path.h"
#include "desktop/windows/crash_reporter/crash_counter_store.h"

int wmain(int argc, wchar_t** argv) {
  if (argc != 4) return 2;
  const int count = _wtoi(argv[3]);
  char name[64] = {};
  if (::WideCharToMultiByte(CP_UTF8, 0, argv[2], -1, name, sizeof(name) - 1, nullptr, nullptr) == 0)
    return 2;
  CrashCounterStore store{base::FilePath(argv[1])};
  for (int i = 0; i < count; ++i) {
    store.Add(name, 1, true);
    ::Sleep(2);
  }
  store.Stop();
  return 0;
}
