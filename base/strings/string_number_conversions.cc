/*
 * One parser serves every integer type: it reads an optional sign and decimal digits, checks for
 * overflow before each step, and keeps the value read so far in |output|, so a failed parse still
 * leaves the best effort. The wide forms narrow to ASCII first and reuse it. The other functions
 * format numbers: decimal through the standard library, and upper-case hexadecimal through a table
 * of digits.
 */
#include "base/strings/string_number_conversions.h"

#include <limits>
#include <type_traits>

#include "base/strings/string_util.h"
#include "base/strings/utf_string_conversions.h"

namespace base {

namespace {

template <typename Int>
bool StringToNumber(std::string_view input, Int* output) {
  using Limits = std::numeric_limits<Int>;
  *output = 0;
  bool valid = true;
  size_t i = 0;
  // Leading white space is skipped so that parsing can go on, but it makes the result false.
  while (i < input.size() && std::string_view(kWhitespaceASCII).find(input[i]) != std::string_view::npos) {
    valid = false;
    ++i;
  }
  bool negative = false;
  if (i < input.size() && (input[i] == '-' || input[i] == '+')) {
    negative = input[i] == '-';
    ++i;
    // A minus sign on an unsigned type fails with |output| still 0.
    if (negative && !std::is_signed_v<Int>) return false;
  }
  const size_t first_digit = i;
  Int value = 0;
  for (; i < input.size() && input[i] >= '0' && input[i] <= '9'; ++i) {
    const Int digit = static_cast<Int>(input[i] - '0');
    // Negative numbers are built downwards by subtraction, because the minimum has no positive
    // counterpart. For int, after -214748364 the digit 8 passes ((min + 8) / 10 is -214748364) and
    // gives the minimum, while 9 fails ((min + 9) / 10 is -214748363).
    if (negative) {
      if (value < (Limits::min() + digit) / 10) {
        *output = Limits::min();
        return false;
      }
      value = static_cast<Int>(value * 10 - digit);
    } else {
      // For int, after 214748364 the digit 7 gives the maximum, while 8 fails because (max - 8) /
      // 10 is 214748363.
      if (value > (Limits::max() - digit) / 10) {
        *output = Limits::max();
        return false;
      }
      value = static_cast<Int>(value * 10 + digit);
    }
    *output = value;
  }
  // For example "12abc" leaves 12 and returns false, and "-" leaves 0 with no digits read.
  return valid && i > first_digit && i == input.size();
}

template <typename Int>
bool WideToNumber(std::wstring_view input, Int* output) {
  // A character outside ASCII cannot be part of a number; it ends the digits like any garbage.
  std::string narrow;
  narrow.reserve(input.size());
  // Mapping to '?' rather than casting keeps a wide character from being cut down to a digit;
  // 0x0131, for instance, would become '1'.
  for (wchar_t c : input) narrow.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return StringToNumber(narrow, output);
}

}  // namespace

std::string NumberToString(int value) { return std::to_string(value); }
std::string NumberToString(unsigned value) { return std::to_string(value); }
std::string NumberToString(long value) { return std::to_string(value); }
std::string NumberToString(unsigned long value) { return std::to_string(value); }
std::string NumberToString(long long value) { return std::to_string(value); }
std::string NumberToString(unsigned long long value) { return std::to_string(value); }
std::wstring NumberToWString(int value) { return std::to_wstring(value); }
std::wstring NumberToWString(unsigned value) { return std::to_wstring(value); }
std::wstring NumberToWString(long long value) { return std::to_wstring(value); }
std::wstring NumberToWString(unsigned long long value) { return std::to_wstring(value); }

bool StringToInt(std::string_view input, int* output) { return StringToNumber(input, output); }
bool StringToInt(std::wstring_view input, int* output) { return WideToNumber(input, output); }
bool StringToUint(std::string_view input, unsigned* output) { return StringToNumber(input, output); }
bool StringToUint(std::wstring_view input, unsigned* output) { return WideToNumber(input, output); }
bool StringToInt64(std::string_view input, int64_t* output) { return StringToNumber(input, output); }
bool StringToInt64(std::wstring_view input, int64_t* output) { return WideToNumber(input, output); }
bool StringToUint64(std::string_view input, uint64_t* output) {
  return StringToNumber(input, output);
}
bool StringToUint64(std::wstring_view input, uint64_t* output) {
  return WideToNumber(input, output);
}

std::string HexEncode(const void* bytes, size_t size) {
  static constexpr char kHexChars[] = "0123456789ABCDEF";
  const auto* data = static_cast<const unsigned char*>(bytes);
  std::string out;
  out.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    // High nibble first, so byte 0xA5 becomes "A5".
    out.push_back(kHexChars[data[i] >> 4]);
    out.push_back(kHexChars[data[i] & 0xF]);
  }
  return out;
}

std::string HexEncode(std::string_view bytes) { return HexEncode(bytes.data(), bytes.size()); }

}  // namespace base
