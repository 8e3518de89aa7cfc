// The system headers that most of the project's units include, compiled once per build (see
// cmake/precompiled_headers.cmake). Kept in a header of the project's own rather than listed in the
// build: the build's generated wrapper marks itself as a system header, and GCC 12 then reports
// out-of-bounds copies in the standard strings that it does not see otherwise.
#ifndef CMAKE_PCH_SYSTEM_HEADERS_H_
#define CMAKE_PCH_SYSTEM_HEADERS_H_

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#endif  // CMAKE_PCH_SYSTEM_HEADERS_H_
