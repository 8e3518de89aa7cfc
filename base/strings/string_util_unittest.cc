/*
 * Tests trimming with its returned flags, the Unicode and ASCII white-space sets, prefix and
 * suffix matching, joining, substring replacement from an offset, and "$n" filling with offsets.
 * Table cases run each input through both the copying and view trim forms, or through both
 * replacement modes, so both paths are checked against one expectation.
 */
#include "base/strings/string_util.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace base {
namespace {

TEST(StringUtilTest, TrimWhitespaceASCIIByPosition) {
  struct Case {
    const char* input;
    TrimPositions positions;
    const char* output;
    TrimPositions trimmed;
  } const kCases[] = {
      {" \t\r\nab c\v\f ", TRIM_ALL, "ab c", TRIM_ALL},
      {" ab ", TRIM_LEADING, "ab ", TRIM_LEADING},
      {" ab ", TRIM_TRAILING, " ab", TRIM_TRAILING},
      {"ab", TRIM_ALL, "ab", TRIM_NONE},
      {" ab", TRIM_ALL, "ab", TRIM_LEADING},
      {"   ", TRIM_ALL, "", TRIM_ALL},
      {"", TRIM_ALL, "", TRIM_NONE},
      // NBSP (as UTF-8) is not ASCII white space.
      {"\xC2\xA0x ", TRIM_ALL, "\xC2\xA0x", TRIM_TRAILING},
  };
  for (const Case& c : kCases) {
    std::string output;
    // The flags name the ends that lost characters. " ab" with TRIM_ALL reports only TRIM_LEADING,
    // all-space "   " reports TRIM_ALL, and "" reports TRIM_NONE.
    EXPECT_EQ(c.trimmed, TrimWhitespaceASCII(c.input, c.positions, &output)) << c.input;
    EXPECT_EQ(c.output, output) << c.input;
    // The view form must agree with the copying form on the same input.
    EXPECT_EQ(c.output, TrimWhitespaceASCII(std::string_view(c.input), c.positions));
  }
}

TEST(StringUtilTest, TrimWhitespaceWideUsesTheUnicodeSet) {
  std::wstring output;
  // Every character around 'a' is in kWhitespaceWide, so both ends are cut.
  EXPECT_EQ(TRIM_ALL, TrimWhitespace(L"\x3000\x00A0 a\x2028\x0085\x200A", TRIM_ALL, &output));
  EXPECT_EQ(L"a", output);
  // Zero-width space is not white space.
  EXPECT_EQ(L"\x200B" L"a", TrimWhitespace(L"\x200B" L"a ", TRIM_ALL));
  // The ASCII set leaves the Unicode spaces alone.
  EXPECT_EQ(L"\x00A0" L"a", TrimWhitespaceASCII(std::wstring_view(L" \x00A0" L"a"), TRIM_ALL));
}

TEST(StringUtilTest, TrimString) {
  std::wstring wide;
  EXPECT_TRUE(TrimString(L"--a-b--", L"-", &wide));
  EXPECT_EQ(L"a-b", wide);
  // Nothing to remove returns false, yet the output is still overwritten with the untrimmed text.
  EXPECT_FALSE(TrimString(L"a-b", L"-", &wide));
  EXPECT_EQ(L"a-b", wide);
  std::string narrow;
  EXPECT_TRUE(TrimString("\"quoted\"", "\"", &narrow));
  EXPECT_EQ("quoted", narrow);
  // Trailing trim stops at the first character from the end that is not in "xy", which is the 'a'.
  // The leading "xx" stays because only TRIM_TRAILING was asked.
  EXPECT_EQ("xxa", TrimString("xxaxy", "xy", TRIM_TRAILING));
}

TEST(StringUtilTest, StartsWithAndEndsWith) {
  EXPECT_TRUE(StartsWith("JavaScript", "Java"));
  EXPECT_FALSE(StartsWith("JavaScript", "java"));
  EXPECT_TRUE(StartsWith("JavaScript", "java", CompareCase::INSENSITIVE_ASCII));
  EXPECT_TRUE(StartsWith("x", ""));
  // A text shorter than the prefix fails before any characters are compared.
  EXPECT_FALSE(StartsWith("Ja", "Java", CompareCase::INSENSITIVE_ASCII));
  EXPECT_TRUE(EndsWith(L"setup.EXE", L".exe", CompareCase::INSENSITIVE_ASCII));
  EXPECT_FALSE(EndsWith(L"setup.EXE", L".exe"));
  EXPECT_FALSE(EndsWith(L"exe", L".exe", CompareCase::INSENSITIVE_ASCII));
  // Case folding is ASCII only.
  EXPECT_FALSE(StartsWith(L"\x00C4" L"b", L"\x00E4", CompareCase::INSENSITIVE_ASCII));
}

TEST(StringUtilTest, JoinString) {
  EXPECT_EQ("", JoinString(std::vector<std::string>{}, ", "));
  EXPECT_EQ("a", JoinString(std::vector<std::string>{"a"}, ", "));
  // An empty middle part still sits between two separators.
  EXPECT_EQ("a, , b", JoinString(std::vector<std::string>{"a", "", "b"}, ", "));
  EXPECT_EQ(L"a\\b", JoinString(std::vector<std::wstring>{L"a", L"b"}, L"\\"));
}

TEST(StringUtilTest, ReplaceSubstrings) {
  struct Case {
    const char* text;
    size_t offset;
    const char* find;
    const char* replace;
    const char* all;
    const char* first;
  } const kCases[] = {
      {"aaa", 0, "a", "b", "bbb", "baa"},
      {"aaa", 1, "a", "b", "abb", "aba"},
      // Inserted text is not searched again.
      {"aa", 0, "a", "aa", "aaaa", "aaa"},
      {"abc", 0, "", "x", "abc", "abc"},
      {"abcabc", 0, "bc", "", "aa", "aabc"},
      {"abc", 5, "a", "b", "abc", "abc"},
  };
  // Each case runs on two fresh copies, one replacing all matches and one only the first. Offset 1
  // in "aaa" skips the first 'a', and offset 5 lies past the end, so nothing changes.
  for (const Case& c : kCases) {
    std::string all = c.text;
    ReplaceSubstringsAfterOffset(&all, c.offset, c.find, c.replace);
    EXPECT_EQ(c.all, all) << c.text << " " << c.find;
    std::string first = c.text;
    ReplaceFirstSubstringAfterOffset(&first, c.offset, c.find, c.replace);
    EXPECT_EQ(c.first, first) << c.text << " " << c.find;
  }
  std::wstring wide = L"C:\\a\\b";
  // Offset 3 lies past the backslash at index 2, so only the later one changes.
  ReplaceSubstringsAfterOffset(&wide, 3, L"\\", L"/");
  EXPECT_EQ(L"C:\\a/b", wide);
}

TEST(StringUtilTest, ReplaceStringPlaceholders) {
  const std::vector<std::wstring> subst = {L"one", L"two"};
  struct Case {
    const wchar_t* format;
    const wchar_t* output;
    std::vector<size_t> offsets;
  } const kCases[] = {
      {L"$1 and $2", L"one and two", {0, 8}},
      {L"$2 before $1", L"two before one", {11, 0}},
      {L"$1$1", L"oneone", {0, 3}},
      {L"cost: $$5", L"cost: $5", {}},
      {L"$3 gone", L" gone", {}},
      {L"$x and $0 stay, so does $", L"$x and $0 stay, so does $", {}},
      {L"no placeholders", L"no placeholders", {}},
      {L"", L"", {}},
  };
  for (const Case& c : kCases) {
    // Seeded with 99 to show the offsets vector is cleared rather than appended to.
    std::vector<size_t> offsets = {99};
    EXPECT_EQ(c.output, ReplaceStringPlaceholders(c.format, subst, &offsets)) << c.format;
    EXPECT_EQ(c.offsets, offsets) << c.format;
  }
  // A null offsets pointer is accepted.
  EXPECT_EQ("x=1", ReplaceStringPlaceholders("x=$1", std::vector<std::string>{"1"}, nullptr));
}

}  // namespace
}  // namespace base
