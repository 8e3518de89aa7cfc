#ifndef BASE_RAND_UTIL_H_
#define BASE_RAND_UTIL_H_

#include <cstddef>

namespace base {

// Fills |output| with |size| cryptographically random bytes from the system's generator.
void RandBytes(void* output, size_t size);

}  // namespace base

#endif  // BASE_RAND_UTIL_H_
