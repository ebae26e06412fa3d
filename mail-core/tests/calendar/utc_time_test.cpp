/*
 * Checks the conversion between Unix seconds and UTC texts, in the compact iCalendar form and the
 * RFC 3339 form. Formatting covers both ends of the supported range, and parsing covers near
 * misses of the one accepted form.
 */
#include "calendar/utc_time.hpp"

#include <gtest/gtest.h>

namespace tovra {
namespace {

TEST(UtcTimeTexts, FormatsAndFallsBackOutOfRange) {
  struct Case {
    std::int64_t seconds;
    const char* ical;
    const char* iso;
  };
  // One second outside either limit gives the text of the epoch, not an error. Year 0 exists here,
  // so the second before 0000-01-01 falls in year -1.
  const Case cases[] = {
      {0, "19700101T000000Z", "1970-01-01T00:00:00Z"},
      {1714554000, "20240501T090000Z", "2024-05-01T09:00:00Z"},
      {-1, "19691231T235959Z", "1969-12-31T23:59:59Z"},
      {kLatestCalendarTime, "99991230T220000Z", "9999-12-30T22:00:00Z"},
      {kLatestCalendarTime + 1, "19700101T000000Z", "1970-01-01T00:00:00Z"},
      {kEarliestCalendarTime, "-99990102T015959Z", "-9999-01-02T01:59:59Z"},
      {kEarliestCalendarTime - 1, "19700101T000000Z", "1970-01-01T00:00:00Z"},
      {-62135596800, "00010101T000000Z", "0001-01-01T00:00:00Z"},
      {-62167219200, "00000101T000000Z", "0000-01-01T00:00:00Z"},
      {-62167219201, "-00011231T235959Z", "-0001-12-31T23:59:59Z"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ical_utc_time(c.seconds), c.ical) << c.seconds;
    EXPECT_EQ(iso_utc_time(c.seconds), c.iso) << c.seconds;
  }
}

TEST(ParseRfc3339Utc, ReadsOnlyTheExactForm) {
  EXPECT_EQ(parse_rfc3339_utc("2024-05-01T09:00:00Z"), 1714554000);
  EXPECT_EQ(parse_rfc3339_utc("1969-12-31T23:59:59Z"), -1);
  // Every text is close to valid but for one thing, such as a lower-case t, a missing seconds
  // field or 29 February in a common year.
  const char* bad[] = {"2024-05-01T09:00:00", "2024-05-01 09:00:00Z", "2024-05-01t09:00:00Z",
                       "2024-13-01T09:00:00Z", "2023-02-29T09:00:00Z", "2024-05-01T09:00Z",
                       "2024-05-01T09:00:00+02:00", "+2024-05-01T09:00:00Z", ""};
  // Failure has to be an empty result, since -1 is a proper reading, as shown above.
  for (const char* text : bad) EXPECT_FALSE(parse_rfc3339_utc(text)) << text;
}

}  // namespace
}  // namespace tovra
