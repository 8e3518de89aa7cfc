// What the product's units compile once per build (see cmake/precompiled_headers.cmake): the Windows
// headers, which most of them include and which make up most of their compile time. Not the standard
// library: GCC 12 takes the copies of the standard strings that it inlines from a precompiled header
// for the project's own code and reports false out-of-bounds copies in them at -O2 and above.
#ifndef CMAKE_PCH_PRODUCT_HEADERS_H_
#define CMAKE_PCH_PRODUCT_HEADERS_H_

#include <windows.h>

#endif  // CMAKE_PCH_PRODUCT_HEADERS_H_
