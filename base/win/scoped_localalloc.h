#ifndef BASE_WIN_SCOPED_LOCALALLOC_H_
#define BASE_WIN_SCOPED_LOCALALLOC_H_

#include <windows.h>

#include <memory>

namespace base::win {

// Frees memory that a Windows function allocated with LocalAlloc (security descriptors, access
// lists, SID texts).
struct LocalAllocDeleter {
  void operator()(void* memory) const { ::LocalFree(memory); }
};

template <typename T>
using ScopedLocalAllocTyped = std::unique_ptr<T, LocalAllocDeleter>;
using ScopedLocalAlloc = ScopedLocalAllocTyped<void>;

}  // namespace base::win

#endif  // BASE_WIN_SCOPED_LOCALALLOC_H_
