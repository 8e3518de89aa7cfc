/*
 * Checks SplitString over each combination of trimming and empty-part handling, using a table of
 * narrow inputs and one wide input with Unicode white space.
 */
#include "base/strings/string_split.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace base {
namespace {

using Parts = std::vector<std::string>;

TEST(StringSplitTest, NarrowByModes) {
  struct Case {
    const char* input;
    const char* separators;
    WhitespaceHandling whitespace;
    SplitResult result;
    Parts parts;
  } const kCases[] = {
      {"a,b,,c", ",", KEEP_WHITESPACE, SPLIT_WANT_ALL, {"a", "b", "", "c"}},
      {"a,b,,c", ",", KEEP_WHITESPACE, SPLIT_WANT_NONEMPTY, {"a", "b", "c"}},
      {" a , b ,", ",", KEEP_WHITESPACE, SPLIT_WANT_ALL, {" a ", " b ", ""}},
      {" a , b , ", ",", TRIM_WHITESPACE, SPLIT_WANT_ALL, {"a", "b", ""}},
      {" a , b , ", ",", TRIM_WHITESPACE, SPLIT_WANT_NONEMPTY, {"a", "b"}},
      {"a;b,c", ",;", KEEP_WHITESPACE, SPLIT_WANT_ALL, {"a", "b", "c"}},
      {"abc", ",", KEEP_WHITESPACE, SPLIT_WANT_ALL, {"abc"}},
      {",", ",", KEEP_WHITESPACE, SPLIT_WANT_ALL, {"", ""}},
      {"", ",", KEEP_WHITESPACE, SPLIT_WANT_ALL, {}},
  };
  for (const Case& c : kCases)
    EXPECT_EQ(c.parts, SplitString(c.input, c.separators, c.whitespace, c.result)) << c.input;
}

TEST(StringSplitTest, WideTrimsUnicodeWhitespace) {
  // Splitting at "\n" leaves "\r" on each part, and one part holds a kWhitespaceWide character
  // plus "\r". Trimming empties that part, and SPLIT_WANT_ALL keeps it along with the empty tail
  // after the last "\n".
  EXPECT_EQ((std::vector<std::wstring>{L"de", L"", L"en", L""}),
            SplitString(L"de\r\n\x3000\r\nen\r\n", L"\n", TRIM_WHITESPACE, SPLIT_WANT_ALL));
}

}  // namespace
}  // namespace base
