/*
 * Checks the reading of calendar text layer by layer: joining folded lines, splitting one line
 * into name, parameters and value, and building whole texts into nested components. Each layer is
 * called directly on literal strings, so a failure points at the layer that broke. Refusals are
 * checked only through ok(), which leaves the wording of errors free to change.
 */
#include "calendar/ical_parser.hpp"

#include <gtest/gtest.h>

namespace tovra {
namespace {

TEST(UnfoldIcal, RemovesEveryBreakFollowedByOneBlank) {
  struct Case {
    const char* name;
    std::string input;
    std::string expected;
  };
  // The multibyte row folds between the two bytes of one character, so joining has to work on
  // bytes, before any decoding. Its literal is split before the last e, a hex digit that would
  // otherwise extend the \x9F escape.
  const Case cases[] = {
      {"crlf-space", "DESCRIPTION:Hello\r\n  world\r\n", "DESCRIPTION:Hello world\r\n"},
      {"lf-tab", "SUMMARY:Lo\n\tng\n", "SUMMARY:Long\n"},
      {"only-one-blank-removed", "X:a\r\n\t\tb", "X:a\tb"},
      {"break-without-blank-stays", "A:1\r\nB:2\nC:3", "A:1\r\nB:2\nC:3"},
      {"lone-cr-is-no-break", "A:1\r B:2", "A:1\r B:2"},
      {"inside-a-multibyte-character", "X:Gr\xC3\r\n \xBC\xC3\x9F""e", "X:Gr\xC3\xBC\xC3\x9F""e"},
      {"break-at-end", "A:1\r\n", "A:1\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(unfold_ical(c.input), c.expected) << c.name;
}

TEST(ParseContentLine, KeepsRawValueAndReadsParameters) {
  // The value starts after the first colon outside quotes, so its own colon and backslash stay as
  // written. Quotes also shield the semicolon in "b;c", while unquoted commas separate values.
  auto line = parse_content_line(
      "dtStart;tzid=\"W. Europe Standard Time\";X-LIST=a,\"b;c\",d:20240501T090000:extra\\,text");
  ASSERT_TRUE(line.ok()) << line.error();
  EXPECT_EQ(line->name, "DTSTART");
  EXPECT_EQ(line->value, "20240501T090000:extra\\,text");
  ASSERT_EQ(line->parameters.size(), 2u);
  EXPECT_EQ(line->parameters[0].name, "TZID");
  EXPECT_EQ(line->parameters[0].values, std::vector<std::string>{"W. Europe Standard Time"});
  EXPECT_EQ(line->parameters[1].values, (std::vector<std::string>{"a", "b;c", "d"}));
  ASSERT_NE(line->parameter("TZID"), nullptr);
  EXPECT_EQ(line->parameter("VALUE"), nullptr);

  auto unquoted = parse_content_line("DTSTART;TZID=W. Europe Standard Time:20240501T090000");
  ASSERT_TRUE(unquoted.ok()) << unquoted.error();
  EXPECT_EQ(unquoted->parameters.at(0).values.at(0), "W. Europe Standard Time");

  // An empty value is valid; only a missing colon makes the line malformed.
  auto empty_value = parse_content_line("SUMMARY:");
  ASSERT_TRUE(empty_value.ok());
  EXPECT_EQ(empty_value->value, "");
}

TEST(ParseContentLine, RefusesWhatIsNoContentLine) {
  // Some rows do contain a colon, so finding one is not enough: the name, each parameter and the
  // quoting must hold up too.
  const char* bad[] = {"no colon here", ":VALUE", "<html>", "<a href=\"https://x\">", "NAME;:v", "NAME;P:v",
                       "NAME;P=\"open:v", "NA ME:v", "NAME;P=a\"b:v"};
  for (const char* line : bad) EXPECT_FALSE(parse_content_line(line).ok()) << line;
}

TEST(ParseIcal, BuildsNestedComponents) {
  auto parsed = parse_ical(
      "BEGIN:VCALENDAR\n"
      "VERSION:2.0\n"
      "\n"
      "begin:vevent\n"
      "SUMMARY:one\n"
      "SUMMARY:two\n"
      "BEGIN:VALARM\n"
      "TRIGGER:-PT5M\n"
      "END:VALARM\n"
      "end:VEVENT\n"
      "BEGIN:VTODO\n"
      "END:VTODO\n"
      "END:VCALENDAR\n"
      "BEGIN:VCALENDAR\n"
      "END:VCALENDAR\n");
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  ASSERT_EQ(parsed->size(), 2u);
  const IcalComponent& calendar = parsed->at(0);
  EXPECT_EQ(calendar.name, "VCALENDAR");
  ASSERT_EQ(calendar.components.size(), 2u);
  const IcalComponent& event = calendar.components[0];
  EXPECT_EQ(event.name, "VEVENT");
  EXPECT_EQ(event.property("SUMMARY")->value, "one");  // the first of a repeated property
  ASSERT_EQ(event.components.size(), 1u);
  EXPECT_EQ(event.components[0].name, "VALARM");
  // The lookup does not descend: TRIGGER belongs to the nested VALARM.
  EXPECT_EQ(event.property("TRIGGER"), nullptr);
  EXPECT_EQ(calendar.components[1].name, "VTODO");
}

TEST(ParseIcal, RejectsBrokenStructure) {
  struct Case {
    const char* name;
    const char* text;
  };
  // One bad line fails the whole text instead of being skipped, and a text cut off before its END
  // lines is refused too.
  const Case cases[] = {
      {"malformed-line", "BEGIN:VCALENDAR\nBEGIN:VEVENT\nthis line has no colon\nEND:VEVENT\nEND:VCALENDAR\n"},
      {"html-page", "<html><body>\nBEGIN:VCALENDAR\n</body></html>\n"},
      {"end-mismatch", "BEGIN:VCALENDAR\nBEGIN:VEVENT\nEND:VTODO\nEND:VCALENDAR\n"},
      {"end-without-begin", "END:VCALENDAR\n"},
      {"never-closed", "BEGIN:VCALENDAR\nBEGIN:VEVENT\nDTSTART:20240501T090000Z\n"},
      {"property-outside", "VERSION:2.0\nBEGIN:VCALENDAR\nEND:VCALENDAR\n"},
      {"begin-without-name", "BEGIN:\nEND:\n"},
  };
  for (const Case& c : cases) EXPECT_FALSE(parse_ical(c.text).ok()) << c.name;

  // The 40 levels are balanced, so nesting depth is the reason left to refuse them. The exact
  // limit is not fixed here.
  std::string deep;
  for (int i = 0; i < 40; ++i) deep += "BEGIN:X\n";
  for (int i = 0; i < 40; ++i) deep += "END:X\n";
  EXPECT_FALSE(parse_ical(deep).ok());
}

}  // namespace
}  // namespace tovra
