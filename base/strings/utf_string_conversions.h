#ifndef BASE_STRINGS_UTF_STRING_CONVERSIONS_H_
#define BASE_STRINGS_UTF_STRING_CONVERSIONS_H_

#include <string>
#include <string_view>

namespace base {

// Conversions between UTF-8 and UTF-16 (Windows wide text). Invalid input (a lone surrogate, a broken
// UTF-8 sequence) is replaced by U+FFFD; the result is always well-formed.
std::wstring UTF8ToWide(std::string_view utf8);
std::string WideToUTF8(std::wstring_view wide);

// Widens each byte to one wide character (Latin-1 / ASCII data).
std::wstring ASCIIToWide(std::string_view ascii);
// Narrows each wide character to a byte; only meaningful for ASCII text.
std::string WideToASCII(std::wstring_view wide);

bool IsStringASCII(std::string_view text);
bool IsStringASCII(std::wstring_view text);
// True when |text| is well-formed UTF-8.
bool IsStringUTF8(std::string_view text);

}  // namespace base

#endif  // BASE_STRINGS_UTF_STRING_CONVERSIONS_H_
