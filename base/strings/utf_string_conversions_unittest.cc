/*
 * Checks that valid text round-trips between UTF-8 and UTF-16, including a four-byte sequence and
 * its surrogate pair. Also checks that malformed input yields U+FFFD and fails IsStringUTF8.
 */
#include "base/strings/utf_string_conversions.h"

#include "gtest/gtest.h"

namespace base {
namespace {

TEST(UTFStringConversionsTest, RoundTripsValidText) {
  const struct {
    const char* utf8;
    std::wstring wide;
  } kCases[] = {
      {"", L""},
      {"plain ascii", L"plain ascii"},
      {"\xC3\xA9t\xC3\xA9", L"\x00E9t\x00E9"},                  // two-byte sequences
      {"\xE2\x82\xAC", L"\x20AC"},                              // three bytes
      {"\xF0\x9F\x98\x80", L"\xD83D\xDE00"},                    // four bytes <-> surrogate pair
      {"C:\\Users\\\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD", L"C:\\Users\\\x0418\x0432\x0430\x043D"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(c.wide, UTF8ToWide(c.utf8)) << c.utf8;
    EXPECT_EQ(c.utf8, WideToUTF8(c.wide)) << c.utf8;
    EXPECT_TRUE(IsStringUTF8(c.utf8)) << c.utf8;
  }
}

// Each bad byte is consumed alone, so F4 90 80 80 yields four replacements: the lead is rejected,
// then each continuation byte is a stray.
TEST(UTFStringConversionsTest, MalformedInputBecomesReplacementCharacter) {
  const struct {
    std::string utf8;
    std::wstring wide;
  } kCases[] = {
      {"a\x80" "b", L"a\xFFFD" L"b"},           // stray continuation byte
      {"\xC3", L"\xFFFD"},                      // truncated sequence
      {"\xC0\xAF", L"\xFFFD\xFFFD"},            // overlong encoding
      {"\xED\xA0\x80", L"\xFFFD\xFFFD\xFFFD"},  // encoded surrogate
      {"\xF4\x90\x80\x80", L"\xFFFD\xFFFD\xFFFD\xFFFD"},  // above U+10FFFF
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(c.wide, UTF8ToWide(c.utf8));
    EXPECT_FALSE(IsStringUTF8(c.utf8));
  }
  // The lone surrogate becomes U+FFFD, which encodes as EF BF BD.
  EXPECT_EQ("\xEF\xBF\xBD", WideToUTF8(std::wstring(1, L'\xD800')));  // lone surrogate
}

}  // namespace
}  // namespace base
