#include "common/random_bytes.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace tovra {
namespace {

// getrandom(2) gives at most 32 MiB - 1 bytes a call, so the large fill below
// needs a second call: a short read not continued would leave zeros at the end.
TEST(RandomBytes, FillsEveryByteFreshly) {
  std::array<std::uint8_t, 64> first{}, second{};
  ASSERT_TRUE(fill_random(first).ok());
  ASSERT_TRUE(fill_random(second).ok());
  EXPECT_NE(first, second);
  std::vector<std::uint8_t> large((32u << 20) + 16, 0);
  ASSERT_TRUE(fill_random(large).ok());
  std::size_t zero_tail = 0;
  for (auto it = large.rbegin(); it != large.rend() && *it == 0; ++it) ++zero_tail;
  EXPECT_LT(zero_tail, 8u);
}

}  // namespace
}  // namespace tovra
