#ifndef BASE_STRINGS_UTF_STRING_CONVERSION_UTILS_H_
#define BASE_STRINGS_UTF_STRING_CONVERSION_UTILS_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace base {

// Length of the well-formed UTF-8 sequence at the start of |s| (1 to 4), or 0 when it is malformed:
// truncated, overlong, an encoded surrogate or past U+10FFFF. Stores the code point when not 0.
size_t DecodeUTF8Sequence(std::string_view s, char32_t* code_point);

// Appends |code_point| (a valid scalar value) encoded as UTF-8 or UTF-16.
void AppendUTF8(char32_t code_point, std::string* out);
void AppendUTF16(char32_t code_point, std::wstring* out);

}  // namespace base

#endif  // BASE_STRINGS_UTF_STRING_CONVERSION_UTILS_H_
