// Loads each library named on the command line by its bare name, the way that searches the program's
// own folder first: shows that a library planted there runs when loaded so.

#include <windows.h>

#include <cstdio>

int wmain(int argc, wchar_t** argv) {
  int missing = 0;
  for (int i = 1; i < argc; ++i) {
    if (!::LoadLibraryW(argv[i])) {
      std::printf("cannot load %ls\n", argv[i]);
      ++missing;
    }
  }
  return missing;
}
