// Prints the product name of the branding this process finds. Without branding of its own it falls back
// to the branding library; the library named by the first argument, if any, is loaded (code and all)
// before the branding is read, as another component of the process might have loaded it.

#include <windows.h>

#include <cstdio>

#include "desktop/windows/installer/service/branding_config.h"

int wmain(int argc, wchar_t** argv) {
  if (argc > 1 && !::LoadLibraryW(argv[1])) {
    std::printf("cannot load %ls\n", argv[1]);
    return 2;
  }
  std::printf("%s", BrandingConfig::GetProductName().c_str());
  return 0;
}
