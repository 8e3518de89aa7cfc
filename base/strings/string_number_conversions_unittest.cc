/*
 * Table-driven tests of the number parsers on narrow and wide text, plus NumberToString and
 * HexEncode. The expectations show that a parser writes its output even when it returns false.
 * Overflow clamps to the type's limit, leading or trailing junk keeps the digits read so far, and
 * input with no digits gives 0.
 */
#include "base/strings/string_number_conversions.h"

#include <cstdint>
#include <limits>
#include <string>

#include "gtest/gtest.h"

namespace base {
namespace {

TEST(StringNumberConversionsTest, StringToIntKeepsWhatWasParsed) {
  struct Case {
    const char* input;
    int output;
    bool success;
  } const kCases[] = {
      {"0", 0, true},
      {"42", 42, true},
      {"-42", -42, true},
      {"+42", 42, true},
      {"2147483647", std::numeric_limits<int>::max(), true},
      {"-2147483648", std::numeric_limits<int>::min(), true},
      {"2147483648", std::numeric_limits<int>::max(), false},
      {"-2147483649", std::numeric_limits<int>::min(), false},
      {"99999999999999999999", std::numeric_limits<int>::max(), false},
      {"12abc", 12, false},
      {"12 ", 12, false},
      {" 12", 12, false},
      {"\t-7", -7, false},
      {"abc", 0, false},
      {"", 0, false},
      {"-", 0, false},
      {"+", 0, false},
      {"--1", 0, false},
      {"0x10", 0, false},
  };
  for (const Case& c : kCases) {
    // Seeded with 12345 so every case proves the output was overwritten, success or not; "abc"
    // expecting 0 shows the seed does not survive a failure.
    int output = 12345;
    EXPECT_EQ(c.success, StringToInt(c.input, &output)) << c.input;
    EXPECT_EQ(c.output, output) << c.input;
    int wide_output = 12345;
    // Every input is ASCII, so copying each byte into a wchar_t gives the same text, and one table
    // checks both overloads.
    const std::string narrow = c.input;
    EXPECT_EQ(c.success, StringToInt(std::wstring(narrow.begin(), narrow.end()), &wide_output))
        << c.input;
    EXPECT_EQ(c.output, wide_output) << c.input;
  }
}

TEST(StringNumberConversionsTest, OtherWidths) {
  int64_t value64 = 0;
  EXPECT_TRUE(StringToInt64("-9223372036854775808", &value64));
  EXPECT_EQ(std::numeric_limits<int64_t>::min(), value64);
  // One past the int64_t maximum fails but still leaves the maximum in value64.
  EXPECT_FALSE(StringToInt64("9223372036854775808", &value64));
  EXPECT_EQ(std::numeric_limits<int64_t>::max(), value64);

  unsigned value = 7;
  EXPECT_TRUE(StringToUint("4294967295", &value));
  EXPECT_EQ(4294967295u, value);
  EXPECT_FALSE(StringToUint("4294967296", &value));
  EXPECT_EQ(4294967295u, value);
  // A minus sign is rejected for unsigned parsing, and the output becomes 0 rather than keeping
  // the earlier 4294967295.
  EXPECT_FALSE(StringToUint("-1", &value));
  EXPECT_EQ(0u, value);

  uint64_t value_u64 = 0;
  EXPECT_TRUE(StringToUint64(L"18446744073709551615", &value_u64));
  EXPECT_EQ(std::numeric_limits<uint64_t>::max(), value_u64);

  // A non-ASCII digit ends the number.
  int from_wide = 0;
  EXPECT_FALSE(StringToInt(L"12\x0663", &from_wide));
  EXPECT_EQ(12, from_wide);
}

TEST(StringNumberConversionsTest, NumberToStringRoundTrips) {
  EXPECT_EQ("-2147483648", NumberToString(std::numeric_limits<int>::min()));
  EXPECT_EQ("18446744073709551615", NumberToString(std::numeric_limits<unsigned long long>::max()));
  EXPECT_EQ(L"-5", NumberToWString(-5));
  int back = 0;
  // Round trip: the text NumberToString produces parses back to the same value.
  EXPECT_TRUE(StringToInt(NumberToString(-123456), &back));
  EXPECT_EQ(-123456, back);
}

TEST(StringNumberConversionsTest, HexEncode) {
  EXPECT_EQ("", HexEncode(std::string_view()));
  // The explicit length 4 keeps the leading NUL byte in the view; each byte becomes two uppercase
  // hex digits.
  EXPECT_EQ("00FF7F10", HexEncode(std::string_view("\x00\xFF\x7F\x10", 4)));
}

}  // namespace
}  // namespace base
