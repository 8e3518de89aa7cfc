/*
 * Fills two zeroed 32-byte buffers with RandBytes and checks that neither stayed all zero and that
 * the two differ, which a working generator fails only with negligible chance.
 */
#include "base/rand_util.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "gtest/gtest.h"

namespace base {
namespace {

TEST(RandUtilTest, DrawsAreFilledAndDiffer) {
  std::array<uint8_t, 32> first{};
  std::array<uint8_t, 32> second{};
  RandBytes(first.data(), first.size());
  RandBytes(second.data(), second.size());
  const auto is_zero = [](uint8_t b) { return b == 0; };
  EXPECT_FALSE(std::all_of(first.begin(), first.end(), is_zero));
  EXPECT_FALSE(std::all_of(second.begin(), second.end(), is_zero));
  EXPECT_NE(first, second);
}

}  // namespace
}  // namespace base
