#ifndef BASE_BASE64_H_
#define BASE_BASE64_H_

#include <string>
#include <string_view>

namespace base {

// Standard alphabet with '=' padding.
std::string Base64Encode(std::string_view input);

// Strict: the length is a multiple of 4, only alphabet characters before at most two '=' at the
// end, and the bits that padding leaves over are zero. On failure |output| is left unchanged.
bool Base64Decode(std::string_view input, std::string* output);

}  // namespace base

#endif  // BASE_BASE64_H_
