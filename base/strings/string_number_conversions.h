#ifndef BASE_STRINGS_STRING_NUMBER_CONVERSIONS_H_
#define BASE_STRINGS_STRING_NUMBER_CONVERSIONS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace base {

std::string NumberToString(int value);
std::string NumberToString(unsigned value);
std::string NumberToString(long value);
std::string NumberToString(unsigned long value);
std::string NumberToString(long long value);
std::string NumberToString(unsigned long long value);
std::wstring NumberToWString(int value);
std::wstring NumberToWString(unsigned value);
std::wstring NumberToWString(long long value);
std::wstring NumberToWString(unsigned long long value);

// Decimal text with an optional sign ('-' only for signed results). True only when the whole text
// was a number in range. Otherwise |output| still holds the best effort: the value of the digits
// read so far when trailing characters follow or the text starts with white space (which is
// skipped), the type's limit on overflow, 0 when there are no digits.
bool StringToInt(std::string_view input, int* output);
bool StringToInt(std::wstring_view input, int* output);
bool StringToUint(std::string_view input, unsigned* output);
bool StringToUint(std::wstring_view input, unsigned* output);
bool StringToInt64(std::string_view input, int64_t* output);
bool StringToInt64(std::wstring_view input, int64_t* output);
bool StringToUint64(std::string_view input, uint64_t* output);
bool StringToUint64(std::wstring_view input, uint64_t* output);

// Upper-case hexadecimal, two digits per byte.
std::string HexEncode(const void* bytes, size_t size);
std::string HexEncode(std::string_view bytes);

}  // namespace base

#endif  // BASE_STRINGS_STRING_NUMBER_CONVERSIONS_H_
