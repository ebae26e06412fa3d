// Limits as error sentences show them: whole units where the amount is a
// whole number of them, else the smaller unit, with the plural right.

#include "common/amount_text.hpp"

#include <gtest/gtest.h>

#include <utility>

namespace tovra {
namespace {

TEST(AmountText, SizesAndSpansReadAsTheyWereSet) {
  const std::pair<std::size_t, const char*> sizes[] = {
      {256u * 1024 * 1024, "256 MiB"}, {1024 * 1024, "1 MiB"}, {64 * 1024, "64 KiB"}, {1536, "1536 bytes"},
      {1, "1 byte"},                   {0, "0 bytes"},         {2048u * 1024 * 1024, "2 GiB"},
  };
  for (const auto& [bytes, text] : sizes) EXPECT_EQ(describe_size(bytes), text) << bytes;

  using std::chrono::milliseconds;
  const std::pair<milliseconds, const char*> spans[] = {
      {milliseconds(600'000), "10 minutes"}, {milliseconds(60'000), "1 minute"}, {milliseconds(1'000), "1 second"},
      {milliseconds(90'000), "90 seconds"},  {milliseconds(1'500), "1500 milliseconds"},
      {milliseconds(7'200'000), "2 hours"},
  };
  for (const auto& [span, text] : spans) EXPECT_EQ(describe_duration(span), text) << span.count();
}

}  // namespace
}  // namespace tovra
