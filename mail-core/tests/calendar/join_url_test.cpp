/*
 * Checks which link is picked as the meeting URL from a location and a description. Each row gives
 * both texts and the exact string expected, empty where no link qualifies. Together the rows
 * describe a search over words split at whitespace, trimmed at both ends and matched with case
 * respected.
 */
#include "calendar/join_url.hpp"

#include <gtest/gtest.h>

namespace tovra {
namespace {

TEST(FindJoinUrl, MeetingLinksInFreeText) {
  struct Case {
    const char* name;
    const char* location;
    const char* description;
    const char* expected;
  };
  // Location is searched before description, and within a text the first qualifying word wins:
  // example.com is passed over, then whereby.com is returned before zoom.us is reached. Trimming
  // can take several characters, as with the closing parenthesis and comma after the Teams link.
  // The Unicode rows need U+00A0 and U+2003 to separate words just as a plain space does.
  const Case cases[] = {
      {"zoom-in-angle-brackets", "<https://us02web.zoom.us/j/8123?pwd=x>", "", "https://us02web.zoom.us/j/8123?pwd=x"},
      {"teams-in-parentheses", "Online (https://teams.microsoft.com/l/meetup-join/abc),", "",
       "https://teams.microsoft.com/l/meetup-join/abc"},
      {"meet-in-description", "Room 1", "Join: https://meet.google.com/abc-defg-hij\nThanks",
       "https://meet.google.com/abc-defg-hij"},
      {"location-wins", "https://acme.webex.com/meet/bob", "https://whereby.com/room",
       "https://acme.webex.com/meet/bob"},
      {"first-word-that-counts", "", "see https://example.com then https://whereby.com/a and https://zoom.us/j/1",
       "https://whereby.com/a"},
      {"other-services", "", "https://global.gotomeeting.com/join/1 https://chime.aws/123 https://bluejeans.com/9",
       "https://global.gotomeeting.com/join/1"},
      {"chime", "https://chime.aws/1234567890", "", "https://chime.aws/1234567890"},
      {"bluejeans", "https://bluejeans.com/111", "", "https://bluejeans.com/111"},
      {"plain-http-ignored", "http://zoom.us/j/1", "", ""},
      {"capital-scheme-ignored", "HTTPS://zoom.us/j/1", "", ""},
      {"host-case-must-match", "https://ZOOM.US/j/1", "", ""},
      {"unknown-service", "https://meet.jit.si/room", "https://example.com/zoom", ""},
      {"host-text-in-query-counts", "https://example.com/redirect?to=zoom.us", "",
       "https://example.com/redirect?to=zoom.us"},
      {"separated-by-unicode-space", "Link:\u00A0https://zoom.us/j/5\u2003more", "", "https://zoom.us/j/5"},
      {"non-ascii-trimmed-off-ends", "\u00BBhttps://zoom.us/j/6\u00AB", "", "https://zoom.us/j/6"},
      {"empty", "", "", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(find_join_url(c.location, c.description), c.expected) << c.name;
}

}  // namespace
}  // namespace tovra
