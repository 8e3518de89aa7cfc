/*
 * Checks narrow and wide StringPrintf on C99 conversions and mixed-width text. It also checks
 * outputs longer than the wide form's first 256-unit buffer, which forces that buffer to grow.
 */
#include "base/strings/stringprintf.h"

#include <cstdint>
#include <string>

#include "gtest/gtest.h"

namespace base {
namespace {

TEST(StringPrintfTest, Narrow) {
  EXPECT_EQ("", StringPrintf("%s", ""));
  EXPECT_EQ("a 1 -2 ff 18446744073709551615 7",
            StringPrintf("%s %d %lld %x %llu %zu", "a", 1, -2LL, 255u, UINT64_MAX, size_t{7}));
  EXPECT_EQ("wide", StringPrintf("%ls", L"wide"));
  // Longer than any first guess of a buffer.
  const std::string long_text(5000, 'x');
  EXPECT_EQ(long_text + "!", StringPrintf("%s!", long_text.c_str()));
}

TEST(StringPrintfTest, Wide) {
  EXPECT_EQ(L"id 37000: \x00E4", StringPrintf(L"id %d: %ls", 37000, L"\x00E4"));
  const std::wstring long_text(3000, L'y');
  // 3000 units need the buffer doubled from 256 to 4096 before the text fits.
  EXPECT_EQ(long_text, StringPrintf(L"%ls", long_text.c_str()));
}

}  // namespace
}  // namespace base
