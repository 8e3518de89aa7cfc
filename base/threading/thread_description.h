#ifndef BASE_THREADING_THREAD_DESCRIPTION_H_
#define BASE_THREADING_THREAD_DESCRIPTION_H_

#include <string>

namespace base {

// Names the calling thread for debuggers and crash dumps, where the system supports it (Windows 10
// 1607 and later); elsewhere nothing happens.
void SetCurrentThreadDescription(const std::string& name);

}  // namespace base

#endif  // BASE_THREADING_THREAD_DESCRIPTION_H_
