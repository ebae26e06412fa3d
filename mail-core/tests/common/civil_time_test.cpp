/*
 * Checks conversion from civil dates to Unix seconds and back, the limits of the datable range and
 * the text of years. Dates that do not exist must give no value.
 */
#include "common/civil_time.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace tovra {
namespace {

struct CivilCase {
  const char* name;
  int year, month, day, hour, minute, second;
  std::optional<std::int64_t> unix_seconds;
};

// 2000 and 1900 together test the century rule: only a century year divisible by 400 has a 29
// February. A bad field must be refused, not carried over, so hour 24 does not become the next
// day.
const CivilCase kCivilCases[] = {
    {"epoch", 1970, 1, 1, 0, 0, 0, 0},
    {"before the epoch", 1969, 12, 31, 23, 59, 59, -1},
    {"leap day of a year divisible by 400", 2000, 2, 29, 0, 0, 0, 951782400},
    {"no leap day in a century year", 1900, 2, 29, 0, 0, 0, std::nullopt},
    {"no leap day in a common year", 2023, 2, 29, 0, 0, 0, std::nullopt},
    {"31 April", 2023, 4, 31, 0, 0, 0, std::nullopt},
    {"month 13", 2023, 13, 1, 0, 0, 0, std::nullopt},
    {"hour 24", 2023, 3, 14, 24, 0, 0, std::nullopt},
    {"minute 60", 2023, 3, 14, 12, 60, 0, std::nullopt},
    {"second 61", 2023, 3, 14, 12, 0, 61, std::nullopt},
};

TEST(CivilTime, CivilDatesToUnixSeconds) {
  for (const CivilCase& c : kCivilCases) {
    EXPECT_EQ(civil_to_unix(c.year, c.month, c.day, c.hour, c.minute, c.second), c.unix_seconds) << c.name;
  }
}

TEST(CivilTime, EveryDatableInstantReadsBackAsItself) {
  // Includes both ends of the range and 951868799, the last second of 29 February 2000.
  for (std::int64_t seconds : {kEarliestDatable, std::int64_t{-1}, std::int64_t{0}, std::int64_t{951868799},
                               std::int64_t{4102444800}, kLatestDatable}) {
    ASSERT_TRUE(is_datable(seconds)) << seconds;
    const CivilTime t = utc_civil_time(seconds);
    EXPECT_EQ(civil_to_unix(static_cast<int>(t.year), t.month, t.day, t.hour, t.minute, t.second), seconds)
        << seconds;
  }
  EXPECT_FALSE(is_datable(kEarliestDatable - 1));
  EXPECT_FALSE(is_datable(kLatestDatable + 1));
}

// The sign does not count towards the four digits, so -44 gives "-0044", and a longer year is not
// cut.
TEST(CivilTime, YearsAreWrittenWithFourDigitsAndASign) {
  EXPECT_EQ(year_text(2023), "2023");
  EXPECT_EQ(year_text(987), "0987");
  EXPECT_EQ(year_text(0), "0000");
  EXPECT_EQ(year_text(-44), "-0044");
  EXPECT_EQ(year_text(10000), "10000");
}

}  // namespace
}  // namespace tovra
