// The clean-up rules without a server: the age texts, the cut-off dates and
// the sizes each rule searches with.

#include <gtest/gtest.h>

#include <limits>

#include "engine/actions/cleanup.hpp"

namespace tovra {
namespace {

TEST(CleanupRules, AgeTextsAndThresholds) {
  const struct {
    std::int64_t days;
    const char* text;
  } ages[] = {{90, "90 days"}, {0, "0 days"},   {-5, "-5 days"},  {329, "329 days"}, {330, "1 year"},
              {547, "1 year"}, {548, "2 years"}, {730, "2 years"}, {1825, "5 years"}};
  for (const auto& age : ages) EXPECT_EQ(cleanup_age_text(age.days), age.text) << age.days;

  // 2024-03-05 12:00 UTC.
  const std::int64_t at = 1709640000;
  const std::vector<CleanupRule> defaults = cleanup_rules({}, at);
  ASSERT_EQ(defaults.size(), 6u);
  EXPECT_EQ(defaults[0].label, "Newsletters and bulk mail older than 1 year");
  EXPECT_EQ(defaults[0].criteria, "BEFORE 6-Mar-2023 OR HEADER List-Id \"\" HEADER List-Unsubscribe \"\"");
  EXPECT_EQ(defaults[2].label, "Anything over 5 MB, older than 1 year");
  EXPECT_EQ(defaults[2].criteria, "BEFORE 6-Mar-2023 LARGER 5242880");
  EXPECT_EQ(defaults[4].criteria, "BEFORE 6-Mar-2023 UNSEEN");

  // Zero searches from one day back and 1 MB, while the labels say what was asked.
  const std::vector<CleanupRule> zero = cleanup_rules({.older_than_days = 0, .larger_than_mb = 0}, at);
  EXPECT_EQ(zero[1].label, "No-reply notifications older than 0 days");
  EXPECT_EQ(zero[1].criteria,
            "BEFORE 4-Mar-2024 OR FROM \"noreply\" OR FROM \"no-reply\" OR FROM \"donotreply\" FROM \"do-not-reply\"");
  EXPECT_EQ(zero[2].label, "Anything over 0 MB, older than 0 days");
  EXPECT_EQ(zero[2].criteria, "BEFORE 4-Mar-2024 LARGER 1048576");
  EXPECT_EQ(zero[4].label, "Never opened, and over a year old");
  EXPECT_EQ(zero[4].criteria, defaults[4].criteria);
  // A threshold beyond the calendar searches from the earliest date written.
  EXPECT_EQ(cleanup_rules({.older_than_days = std::numeric_limits<std::int64_t>::max()}, at)[5].criteria,
            "BEFORE 1-Jan-1970 KEYWORD Junk");
}

}  // namespace
}  // namespace tovra
