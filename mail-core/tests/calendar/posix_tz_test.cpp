#include "calendar/posix_tz.hpp"

#include <gtest/gtest.h>

namespace tovra {
namespace {

// Unix instants used below.
constexpr std::int64_t k2050Jan15 = 2525817600;  // 2050-01-15T00:00:00Z
constexpr std::int64_t k2050Jul1 = 2540246400;   // 2050-07-01T00:00:00Z

TEST(PosixTz, OffsetsAtInstants) {
  struct Case {
    const char* name;
    const char* rule;
    std::int64_t instant;
    std::int64_t offset;
  };
  const Case cases[] = {
      {"standard-only", "JST-9", k2050Jul1, 32400},
      {"standard-west", "<-03>3", k2050Jul1, -10800},
      {"quoted-names-with-minutes", "<+0545>-5:45", k2050Jan15, 20700},
      {"seconds-in-offset", "<+003020>-0:30:20", k2050Jan15, 1820},
      {"explicit-plus-sign", "<-01>+1", k2050Jan15, -3600},
      {"daylight-default-one-hour", "CET-1CEST,M3.5.0,M10.5.0/3", k2050Jul1, 7200},
      {"daylight-winter", "CET-1CEST,M3.5.0,M10.5.0/3", k2050Jan15, 3600},
      // Last Sunday of March 2050 is the 27th; 02:00 CET is 01:00 UTC.
      {"spring-second-before", "CET-1CEST,M3.5.0,M10.5.0/3", 2531955599, 3600},
      {"spring-at-change", "CET-1CEST,M3.5.0,M10.5.0/3", 2531955600, 7200},
      // Last Sunday of October 2050 is the 30th; 03:00 CEST is 01:00 UTC.
      {"autumn-at-change", "CET-1CEST,M3.5.0,M10.5.0/3", 2550704400, 3600},
      {"autumn-last-daylight-second", "CET-1CEST,M3.5.0,M10.5.0/3", 2550704399, 7200},
      {"second-sunday-of-march", "EST5EDT,M3.2.0,M11.1.0", 2530767599, -18000},
      {"second-sunday-of-march-at", "EST5EDT,M3.2.0,M11.1.0", 2530767600, -14400},
      {"explicit-daylight-offset", "<+00>0<+02>-2,M3.5.0/1,M10.5.0/3", k2050Jul1, 7200},
      {"half-hour-zone", "NST3:30NDT,M3.2.0,M11.1.0", k2050Jul1, -9000},
      // Southern hemisphere: daylight time runs across the new year.
      {"southern-january", "AEST-10AEDT,M10.1.0,M4.1.0/3", k2050Jan15, 39600},
      {"southern-july", "AEST-10AEDT,M10.1.0,M4.1.0/3", k2050Jul1, 36000},
      {"southern-last-second-of-year", "AEST-10AEDT,M10.1.0,M4.1.0/3", 2556143999, 39600},
      {"southern-first-second-of-year", "AEST-10AEDT,M10.1.0,M4.1.0/3", 2556144000, 39600},
      {"southern-start-second-before", "AEST-10AEDT,M10.1.0,M4.1.0/3", 2548252799, 36000},
      {"southern-start-at", "AEST-10AEDT,M10.1.0,M4.1.0/3", 2548252800, 39600},
      // Daylight time that is the winter's: the standard offset is summer's.
      {"negative-daylight-summer", "IST-1GMT0,M10.5.0,M3.5.0/1", k2050Jul1, 3600},
      {"negative-daylight-winter", "IST-1GMT0,M10.5.0,M3.5.0/1", k2050Jan15, 0},
      // Negative time: 23:00 on the Saturday before the last Sunday of March.
      {"negative-time-second-before", "<-02>2<-01>,M3.5.0/-1,M10.5.0/0", 2531955599, -7200},
      {"negative-time-at", "<-02>2<-01>,M3.5.0/-1,M10.5.0/0", 2531955600, -3600},
      // 26:00 of the fourth Thursday of March 2050 (the 24th) is Friday 02:00.
      {"time-past-midnight-second-before", "IST-2IDT,M3.4.4/26,M10.5.0", 2531779199, 7200},
      {"time-past-midnight-at", "IST-2IDT,M3.4.4/26,M10.5.0", 2531779200, 10800},
      {"time-24-second-before", "<-04>4<-03>,M9.1.6/24,M4.1.6/24", 2545876799, -14400},
      {"time-24-at", "<-04>4<-03>,M9.1.6/24,M4.1.6/24", 2545876800, -10800},
      // Daylight time all year: from 1 January 00:00 to 31 December 25:00.
      {"all-year-daylight-new-year", "EST5EDT,0/0,J365/25", 2524609800, -14400},
      {"all-year-daylight-summer", "EST5EDT,0/0,J365/25", k2050Jul1, -14400},
      {"all-year-daylight-new-years-eve", "EST5EDT,0/0,J365/25", 2556100800, -14400},
      // Jn never counts 29 February: J60 is 1 March in 2048, a leap year.
      {"julian-day-second-before", "<-03>3<-02>,J60/0,J300/0", 2466644399, -10800},
      {"julian-day-at", "<-03>3<-02>,J60/0,J300/0", 2466644400, -7200},
      // n counts it: day 59 is 29 February in 2048 and 1 March in 2049.
      {"zero-based-day-leap-year", "<-03>3<-02>,59/0,300/0", 2466558000, -7200},
      {"zero-based-day-leap-year-before", "<-03>3<-02>,59/0,300/0", 2466557999, -10800},
      {"zero-based-day-common-year", "<-03>3<-02>,59/0,300/0", 2498180400, -7200},
      {"zero-based-day-common-year-before", "<-03>3<-02>,59/0,300/0", 2498180399, -10800},
      {"far-future-follows-last-year", "CET-1CEST,M3.5.0,M10.5.0/3", std::int64_t{1} << 60, 3600},
      {"far-past-follows-first-year", "CET-1CEST,M3.5.0,M10.5.0/3", -(std::int64_t{1} << 60), 3600},
  };
  for (const Case& c : cases) {
    const auto rule = parse_posix_tz(c.rule);
    ASSERT_TRUE(rule.has_value()) << c.name;
    EXPECT_EQ(posix_tz_offset_at(*rule, c.instant), c.offset) << c.name;
  }
}

TEST(PosixTz, TextsThatAreNoRule) {
  const char* cases[] = {
      "",
      "CE-1",                             // a name of three letters at least
      "CET",                              // no offset
      "CET-",                             // no hours
      "CET-25",                           // offsets stay within a day
      "CET-1:60",                         // no such minute
      "CET-1:00:60",                      // no such second
      "<+0>-1",                           // quoted name too short
      "<+03-3",                           // quote not closed
      "<+0_3>-3",                         // not a name character
      "CET-1 ",                           // something after the rule
      "CET-1CEST",                        // daylight time without its dates
      "CET-1CEST,M3.5.0",                 // only the start
      "CET-1CEST,M3.5.0,",                // end missing
      "CET-1CEST,M13.5.0,M10.5.0",        // no month 13
      "CET-1CEST,M3.6.0,M10.5.0",         // no sixth week
      "CET-1CEST,M3.5.7,M10.5.0",         // no weekday 7
      "CET-1CEST,M3.5,M10.5.0",           // weekday missing
      "CET-1CEST,J0,J300",                // Jn starts at 1
      "CET-1CEST,J366,J300",              // and ends at 365
      "CET-1CEST,366,300",                // n ends at 365
      "CET-1CEST,M3.5.0/168,M10.5.0",     // times stay within a week
      "CET-1CEST,M3.5.0/,M10.5.0",        // time missing
      "CET-1CEST,M3.5.0,M10.5.0/3x",      // something after the rule
      "CET-1CEST-25,M3.5.0,M10.5.0/3",    // daylight offset out of range
  };
  for (const char* text : cases) EXPECT_FALSE(parse_posix_tz(text).has_value()) << '"' << text << '"';
}

}  // namespace
}  // namespace tovra
