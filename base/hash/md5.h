#ifndef BASE_HASH_MD5_H_
#define BASE_HASH_MD5_H_

#include <string>
#include <string_view>

namespace base {

// Lower-case hexadecimal MD5 digest of |data|, computed by Windows CNG. Empty (with an error log)
// when CNG fails.
std::string MD5String(std::string_view data);

}  // namespace base

#endif  // BASE_HASH_MD5_H_
