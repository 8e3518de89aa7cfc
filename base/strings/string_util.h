#ifndef BASE_STRINGS_STRING_UTIL_H_
#define BASE_STRINGS_STRING_UTIL_H_

#include <string>
#include <string_view>

namespace base {

// ASCII-only case mapping: bytes or characters outside 'A'-'Z' / 'a'-'z' are left as they are.
std::string ToLowerASCII(std::string_view text);
std::wstring ToLowerASCII(std::wstring_view text);
std::string ToUpperASCII(std::string_view text);
std::wstring ToUpperASCII(std::wstring_view text);

bool EqualsCaseInsensitiveASCII(std::string_view a, std::string_view b);
bool EqualsCaseInsensitiveASCII(std::wstring_view a, std::wstring_view b);

}  // namespace base

#endif  // BASE_STRINGS_STRING_UTIL_H_
