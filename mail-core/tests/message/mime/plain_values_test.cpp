// Address lists and dates read without GMime must come out exactly as GMime
// reads them, and the plain forms real mail uses must be read that way.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "message/mime/headers.hpp"
#include "message/mime/plain_addresses.hpp"
#include "message/mime/plain_date.hpp"

namespace tovra::mime {
namespace {

// Flattens contacts into one string so that a failed comparison prints readably. A contact with
// neither name nor address gives "[|]", which stays distinct from the empty string of an empty
// list.
std::string contacts_text(const std::vector<MessageContact>& contacts) {
  std::string out;
  for (const MessageContact& c : contacts) out += "[" + c.name + "|" + c.address + "]";
  return out;
}

struct PlainCase {
  const char* raw;
  bool read_plainly;  // the common forms must not be left to GMime
};

// Two things are checked for each list: whether the plain reader took it, and whether the public
// result equals GMime's. The second alone would still pass if the plain reader gave up on
// everything, because the fallback would then be compared with itself.
TEST(PlainAddressList, GivesWhatGMimeGivesOrLeavesTheListToIt) {
  const PlainCase cases[] = {
      {" Ann Archer <ann@example.test>\r\n", true},
      {" ann@example.test\r\n", true},
      {" <ann@example.test>\r\n", true},
      {" \"Doe, John\" <john@example.test>, bob@example.test\r\n", true},
      {" Ann <ann@example.test>,\r\n Bob Baker <bob@example.test>,\r\n\t<carl@example.test>\r\n", true},
      {" \"Ann Archer\"<ann@example.test>", true},
      {" x+tag@mail.example.test", true},
      {" MAILER-DAEMON@Example.TEST", true},
      {" O'Brien <ob@example.test>", true},
      {" \"\" <empty@example.test>", true},
      {" \" Ann \" <pad@example.test>", true},
      {"", true},
      {" \r\n", true},
      // Left to GMime: each must still give what GMime gives.
      {" Dr. Who <who@example.test>", false},
      {" Smith Jr. <s@example.test>", false},
      {" Bob  Baker <bob@example.test>", false},
      {" Ann\r\n Archer <ann@example.test>", false},
      {" \"A \\\"B\\\" C\" <abc@example.test>", false},
      {" \"unclosed <u@example.test>", false},
      {" ann@example.test (Ann)", false},
      {" undisclosed-recipients:;", false},
      {" Team: a@example.test, b@example.test;", false},
      {" Ann <@route.test:ann@example.test>", false},
      {" user@[127.0.0.1]", false},
      {" nodomain", false},
      {" @only.domain", false},
      {" trailing.dot.@example.test", false},
      {" a..b@example.test", false},
      {" \"odd local\"@example.test", false},
      {" ann@example.test,", false},
      {" , ann@example.test", false},
      {" a@b, , c@d", false},
      {" Ann <ann@example.test", false},
      {" Ann ann@example.test>", false},
      {" <ann@example.test> Ann", false},
      {" =?utf-8?q?J=C3=B6rg?= <j@example.test>", false},
      {" J\xC3\xB6rg <j@example.test>", false},
      {" caf\xE9 <c@example.test>", false},
      {" two@at@example.test", false},
      {" Ann <ann@example.test> <again@example.test>", false},
      {" \"semi;colon\" <s@example.test>", false},
      {" \"tab\there\" <t@example.test>", false},
  };
  for (const PlainCase& c : cases) {
    SCOPED_TRACE(c.raw);
    const std::string raw = c.raw;
    // An empty or blank list counts as read plainly, so the result must hold a value even when
    // there are no contacts in it.
    EXPECT_EQ(read_plain_address_list(raw).has_value(), c.read_plainly);
    EXPECT_EQ(contacts_text(address_list(raw)), contacts_text(gmime_address_list(raw)));
  }
}

// Lists put together from pieces near the edges of the plain forms.
TEST(PlainAddressList, MatchesGMimeOnRandomLists) {
  // Quoted names holding a comma, angle brackets or an at sign are mixed in because a reader that
  // split on those characters without minding the quotes would cut the list in the wrong place.
  const std::vector<std::string> names = {"Ann",       "Ann Archer", "\"Doe, John\"", "\"x\"", "A-B", "a_b",
                                          "\"a  b\"",  "Bob  Baker", "Dr. Who",      "",      "\"\"",  "'q'",
                                          "\"a.b\"",   "#1 Fan",     "\"<x>\"",      "a=b?",  "\"@\"", "x\ty"};
  const std::vector<std::string> addresses = {"a@b",          "ann@example.test", "x.y@z.test", "x..y@z",
                                              ".x@y",         "x@y.",             "x@",         "@y",
                                              "x@y@z",        "X+T@Y.TEST",       "x/y@z",      "x{y}@z",
                                              "\"q r\"@s.t",  "x@[1.2.3.4]",      "nobody",     "x@y-z.test"};
  // The semicolon and the lone space are not commas between entries, so they produce run-together
  // lists on which both readers must still agree.
  const std::vector<std::string> glue = {", ", ",", " , ", ",\r\n ", ",\r\n\t", ";", " "};
  // The fixed seed makes a failing list come up again on the next run.
  std::mt19937 random(11);
  auto pick = [&](const std::vector<std::string>& from) { return from[random() % from.size()]; };
  int plain = 0;
  for (int n = 0; n < 20'000; ++n) {
    std::string raw = random() % 2 ? " " : "";
    const int entries = 1 + static_cast<int>(random() % 3);
    for (int i = 0; i < entries; ++i) {
      if (i) raw += pick(glue);
      // One entry in four is a bare address, one in four is an address in angle brackets, and the
      // remaining half carry a name. About a fifth of the named ones have no space before the
      // bracket.
      switch (random() % 4) {
        case 0: raw += pick(addresses); break;
        case 1: raw += "<" + pick(addresses) + ">"; break;
        default: raw += pick(names) + (random() % 5 ? " <" : "<") + pick(addresses) + ">";
      }
    }
    if (random() % 3 == 0) raw += "\r\n";
    if (read_plain_address_list(raw)) ++plain;
    ASSERT_EQ(contacts_text(address_list(raw)), contacts_text(gmime_address_list(raw))) << "list: " << raw;
  }
  // More than 1,000 of the 20,000 lists must take the plain path. Otherwise the loop would mostly
  // compare GMime with itself and prove little.
  EXPECT_GT(plain, 1'000);
}

// The cases sit on both sides of each limit: 29 February is read in 2024 but not in 2023, and the
// zone +2359 is read but +2400 is not. The last second of 1969 is a real date whose value is -1,
// so a negative number must not be taken for failure.
TEST(PlainDate, GivesWhatGMimeGivesOrLeavesTheDateToIt) {
  const PlainCase cases[] = {
      {"Mon, 1 Jan 2024 10:00:00 +0000", true},
      {"Tue, 02 Jan 2024 23:59:59 -0700", true},
      {"Sun, 31 Dec 2023 00:00:00 +0530", true},
      {"1 Jan 2024 10:00:00 +0000", true},
      {"Mon, 29 Jan 2024 10:00:00 +0000", true},  // a weekday that is not that day's
      {"Thu, 29 Feb 2024 12:00:00 +0100", true},
      {"Wed, 31 Dec 1969 23:59:59 +0000", true},
      {"Fri, 1 Jan 1999 00:00:00 -1200", true},
      {"Sat, 1 Jan 9999 00:00:00 +2359", true},
      // Left to GMime.
      {"Fri, 29 Feb 2023 12:00:00 +0000", false},
      {"Mon, 32 Jan 2024 10:00:00 +0000", false},
      {"Tue, 2 Jan 2024 25:61:61 +0000", false},
      {"Mon, 1 Jan 2024 10:00:60 +0000", false},
      {"Mon, 1 Jan 2024 10:00 +0000", false},
      {"Mon, 1 Jan 24 10:00:00 +0000", false},
      {"Mon, 1 Jan 0099 10:00:00 +0000", false},
      {"Mon, 1 Jan 2024 10:00:00 GMT", false},
      {"Mon, 1 Jan 2024 10:00:00 +0000 (UTC)", false},
      {"Mon, 1 Jan 2024 10:00:00 +01", false},
      {"Mon, 1 Jan 2024 10:00:00 +9959", false},
      {"Mon, 1 Jan 2024 10:00:00 +2400", false},
      {"Mon, 1 Jan 2024 10:00:00", false},
      {"Mon,  1  Jan  2024  10:00:00  +0000", false},
      {"Mon,1 Jan 2024 10:00:00 +0000", false},
      {"Fri , 1 Jan 2024 10:00:00 +0000", false},
      {"mon, 1 Jan 2024 10:00:00 +0000", false},
      {"Mon, 1 jan 2024 10:00:00 +0000", false},
      {"Mon, 1 Sept 2024 10:00:00 +0000", false},
      {"Mon, 100 Jan 2024 10:00:00 +0000", false},
      {"Mon, 1 Jan 20245 10:00:00 +0000", false},
      {"Mon, 1 Jan 2024 10:00:00 +00000", false},
      {"2024-01-02T10:00:00Z", false},
      {"1704189600", false},
      {"", false},
  };
  for (const PlainCase& c : cases) {
    SCOPED_TRACE(c.raw);
    const std::string value = c.raw;
    EXPECT_EQ(read_plain_date(value).has_value(), c.read_plainly);
    EXPECT_EQ(header_date(value), gmime_header_date(value));
  }
}

// Obsolete years of two and three digits, which GMime reads wrongly or not at
// all, count as the Date grammar says: 00-49 from 2000, else from 1900.
TEST(PlainDate, ReadsObsoleteYears) {
  // The expected numbers are written out because GMime cannot serve as the reference here. Year
  // 101 counts from 1900 and gives 2001, 69 gives 1969 and so a negative value, and 49 gives 2049.
  // A date without a time counts from midnight UTC, which is 21,600 seconds before the 06:00 case.
  const std::pair<const char*, std::int64_t> cases[] = {
      {"Mon, 2 Apr 101 06:00:00 +0000", 986191200},
      {"Mon, 2 Apr 101", 986169600},
      {"2 Apr 101 06:00:00 GMT", 986191200},
      {"Mon, 2 Apr 01 06:00:00 +0000", 986191200},
      {"Tue, 1 Jan 69 00:00:00 +0000", -31536000},
      {"Sat, 1 Jan 49 00:00:00 +0000", 2493072000},
  };
  for (const auto& [value, expected] : cases) {
    SCOPED_TRACE(value);
    EXPECT_EQ(header_date(std::string(value)), expected);
  }
  // A year that already has four digits needs no rewriting, which is reported as no value rather
  // than as an unchanged copy.
  EXPECT_EQ(with_full_year("Mon, 2 Apr 2001 06:00:00 +0000"), std::nullopt);
}

// Every day of four years at changing times and zones, as mail writes them.
TEST(PlainDate, MatchesGMimeOverYearsOfDays) {
  // The eighth entry is empty, so every eighth date has no weekday. Weekdays follow the counter
  // and not the calendar, so many are wrong for their date, and both readers must treat those
  // alike.
  static const char* kDays[] = {"Mon, ", "Tue, ", "Wed, ", "Thu, ", "Fri, ", "Sat, ", "Sun, ", ""};
  static const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  static const char* kZones[] = {"+0000", "-0000", "+0100", "-0500", "+0530", "+1245", "-1100", "+1400"};
  int n = 0;
  for (int year : {1999, 2000, 2023, 2024}) {
    for (int month = 0; month < 12; ++month) {
      // Every month runs to 31, so dates that do not exist, such as 30 Feb or 31 Apr, are compared
      // too. The counter keeps rising across months and years, for 1,488 dates in all.
      for (int day = 1; day <= 31; ++day, ++n) {
        char value[64];
        // The counter alone picks the weekday, time and zone. At 10 it gives "Wed, 11 Jan 1999
        // 10:10:10 +0100": 70 and 130 both leave 10 after division by 60. As 7 and 13 share no
        // factor with 60, every minute and second value turns up.
        std::snprintf(value, sizeof value, "%s%d %s %d %02d:%02d:%02d %s", kDays[n % 8], day, kMonths[month], year,
                      n % 24, n * 7 % 60, n * 13 % 60, kZones[n % 8]);
        ASSERT_EQ(header_date(std::string(value)), gmime_header_date(value)) << value;
      }
    }
  }
}

}  // namespace
}  // namespace tovra::mime
