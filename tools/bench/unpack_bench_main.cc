// unpack_bench.exe ARCHIVE DESTINATION
// Unpacks ARCHIVE into DESTINATION with the installer's own unpacker and prints, one "key=value" a
// line, the result, the wall time of the unpack alone and the process's peak working set.
#include <windows.h>

#include <psapi.h>

#include <cstdio>

#include "base/files/file_path.h"
#include "desktop/windows/installer/package_fetcher/lzma_util.h"

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: unpack_bench ARCHIVE DESTINATION\n");
    return 2;
  }
  LARGE_INTEGER frequency, start, end;
  ::QueryPerformanceFrequency(&frequency);
  ::QueryPerformanceCounter(&start);
  LzmaUtil util;
  const DWORD opened = util.OpenArchive(base::FilePath(argv[1]));
  const int result = opened ? static_cast<int>(opened) : util.UnPack(base::FilePath(argv[2]), nullptr);
  util.CloseArchive();
  ::QueryPerformanceCounter(&end);
  PROCESS_MEMORY_COUNTERS memory = {};
  memory.cb = sizeof(memory);
  ::GetProcessMemoryInfo(::GetCurrentProcess(), &memory, sizeof(memory));
  std::printf("result=%d\nseconds=%.3f\npeak_working_set_mb=%.1f\n", result,
              static_cast<double>(end.QuadPart - start.QuadPart) / frequency.QuadPart,
              memory.PeakWorkingSetSize / 1048576.0);
  return result == 0 ? 0 : 1;
}
