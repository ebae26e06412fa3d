/*
 * Turns calendar items in Microsoft Graph's JSON form into Events and checks each field of the
 * result. Test items are written as JSON text, parsed strictly and then converted together with a
 * fixed account, whose id, name and color end up in the event. A readable start is the one thing
 * an item must have; without it there is no event. Other missing or mistyped keys fall back to
 * defaults, and oversized address fields are cut. The time reader and the address reader are also
 * tested on their own.
 */
#include "calendar/graph_events.hpp"

#include <gtest/gtest.h>

#include "calendar/shown_event.hpp"
#include "common/json.hpp"

namespace tovra {
namespace {

Account office_account() {
  Account account;
  account.id = "acct_9";
  account.name = "Office";
  account.color = "#00ff00";
  return account;
}

// The text must be valid JSON, so an empty result means that the conversion refused the item, not
// the parser. EXPECT is used because ASSERT can't leave a function that returns a value.
std::optional<Event> from_json(const char* text) {
  auto item = json::parse_strict(text);
  EXPECT_TRUE(item.ok()) << item.error();
  return event_from_graph(item.value(), office_account());
}

TEST(ParseGraphTime, ReadsGraphDateTimesAsUtc) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> expected;
  };
  // Fractions of a second are dropped, so 09:00:00.5Z gives the same 1714554000 as 09:00:00. A
  // time without a suffix is read as UTC, and one with an offset such as +02:00 is refused instead
  // of being shifted.
  const Case cases[] = {
      {"2024-05-01T09:00:00.0000000", 1714554000},
      {"2024-05-01T09:00:00", 1714554000},
      {"2024-05-01T09:00:00Z", 1714554000},
      {"2024-05-01T09:00:00.5Z", 1714554000},
      {"2024-05-01T09:00:00+02:00", std::nullopt},
      {"", std::nullopt},
      {".0000000", std::nullopt},
      {"2024-05-01", std::nullopt},
      {"garbage", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_graph_time(c.text), c.expected) << c.text;
}

TEST(EventFromGraph, FullItem) {
  auto event = from_json(R"({
    "id": "AAMkAD=",
    "subject": "Planning",
    "isAllDay": false,
    "start": {"dateTime": "2024-05-01T09:00:00.0000000", "timeZone": "UTC"},
    "end": {"dateTime": "2024-05-01T10:30:00.0000000", "timeZone": "UTC"},
    "location": {"displayName": "Room 1"},
    "body": {"contentType": "html", "content": "<html><head><title>x</title></head><p>Agenda &amp; notes</p><p>Bring&nbsp;slides</p></html>"},
    "organizer": {"emailAddress": {"name": "Bob", "address": "bob@example.com"}},
    "attendees": [
      {"emailAddress": {"address": "ann@example.com"}, "type": "required"},
      {"emailAddress": {"name": "no address"}},
      {"emailAddress": {"address": 42}},
      "junk",
      {"emailAddress": {"address": "cy@example.com"}}
    ],
    "showAs": "Busy",
    "onlineMeeting": {"joinUrl": "https://teams.microsoft.com/l/meetup-join/1"}
  })");
  ASSERT_TRUE(event);
  EXPECT_EQ(event->uid, "AAMkAD=");
  EXPECT_EQ(event->account_id, "acct_9");
  EXPECT_EQ(event->account_name, "Office");
  EXPECT_EQ(event->color, "#00ff00");
  EXPECT_EQ(event->title, "Planning");
  EXPECT_EQ(event->starts_at, 1714554000);
  // 10:30 is 5400 seconds after the 09:00 start: 1714554000 + 5400 = 1714559400.
  EXPECT_EQ(event->ends_at, 1714559400);
  EXPECT_FALSE(event->all_day);
  EXPECT_EQ(event->location, "Room 1");
  // The title inside the HTML head is left out, &amp; is decoded, and the two paragraphs are
  // parted by an empty line.
  EXPECT_EQ(event->description, "Agenda & notes\n\nBring slides");
  EXPECT_EQ(event->organizer, "bob@example.com");
  // Three of the five entries have no text address (none at all, a number, a plain string). They
  // are skipped one by one and the order of the others stays.
  EXPECT_EQ(event->attendees, (std::vector<std::string>{"ann@example.com", "cy@example.com"}));
  EXPECT_EQ(event->status, "busy");
  EXPECT_EQ(event->join_url, "https://teams.microsoft.com/l/meetup-join/1");
  EXPECT_FALSE(event->mirrored);
  EXPECT_FALSE(event->from_invitation);
  EXPECT_EQ(event->source_account, "");
}

TEST(EventFromGraph, DefaultsForMissingOrMistypedKeys) {
  struct Case {
    const char* name;
    const char* item;
    std::int64_t ends_at;
    bool all_day;
    const char* title;
    const char* join_url;
  };
  // Without a readable end the event lasts one hour, all-day or not: 1714521600 + 3600 =
  // 1714525200. A value of the wrong type counts as missing, so the string "true" does not make an
  // all-day event. In the Meet case the link's target and its visible text differ, and the visible
  // one is expected. An empty joinUrl does not stop the search in other fields.
  const Case cases[] = {
      {"all-day-without-end", R"({"start":{"dateTime":"2024-05-01T00:00:00"},"isAllDay":true})", 1714521600 + 3600,
       true, "(no title)", ""},
      {"empty-subject", R"({"start":{"dateTime":"2024-05-01T00:00:00"},"subject":""})", 1714525200, false,
       "(no title)", ""},
      {"mistyped-keys",
       R"({"start":{"dateTime":"2024-05-01T00:00:00"},"end":"x","isAllDay":"true","subject":7,"attendees":{}})",
       1714525200, false, "(no title)", ""},
      {"end-with-offset-ignored",
       R"({"start":{"dateTime":"2024-05-01T00:00:00"},"end":{"dateTime":"2024-05-01T02:00:00+02:00"}})",
       1714525200, false, "(no title)", ""},
      {"meet-link-in-body-when-online-meeting-null",
       R"({"start":{"dateTime":"2024-05-01T00:00:00"},"onlineMeeting":null,
           "body":{"contentType":"html","content":"<p>Join <a href=\"https://meet.google.com/x\">https://meet.google.com/abc-defg-hij</a></p>"}})",
       1714525200, false, "(no title)", "https://meet.google.com/abc-defg-hij"},
      {"empty-join-url-falls-back-to-location",
       R"({"start":{"dateTime":"2024-05-01T00:00:00"},"onlineMeeting":{"joinUrl":""},
           "location":{"displayName":"https://zoom.us/j/77"}})",
       1714525200, false, "(no title)", "https://zoom.us/j/77"},
  };
  for (const Case& c : cases) {
    auto event = from_json(c.item);
    ASSERT_TRUE(event) << c.name;
    EXPECT_EQ(event->starts_at, 1714521600) << c.name;
    EXPECT_EQ(event->ends_at, c.ends_at) << c.name;
    EXPECT_EQ(event->all_day, c.all_day) << c.name;
    EXPECT_EQ(event->title, c.title) << c.name;
    EXPECT_EQ(event->join_url, c.join_url) << c.name;
    EXPECT_EQ(event->uid, "") << c.name;
    EXPECT_EQ(event->organizer, "") << c.name;
    EXPECT_TRUE(event->attendees.empty()) << c.name;
  }
}

// An item's organizer and attendees are shown as any address from mail is:
// bounded, and a list of thousands ends with the first ones.
TEST(EventFromGraph, OrganizerAndAttendeesAreBounded) {
  // U+0301, a combining accent of two bytes, 100,000 times over on a single letter. Thirty of them
  // are expected to survive.
  std::string marks;
  for (int i = 0; i < 100'000; ++i) marks += "\xCC\x81";
  std::string kept;
  for (int i = 0; i < 30; ++i) kept += "\xCC\x81";
  std::string attendees;
  for (int i = 0; i < 5000; ++i) {
    attendees += std::string(i ? "," : "") + R"({"emailAddress": {"address": "a)" + std::to_string(i) + R"(@x.test"}})";
  }
  const std::string item = R"({"subject": "x", "start": {"dateTime": "2024-05-01T09:00:00"},
    "end": {"dateTime": "2024-05-01T10:00:00"},
    "organizer": {"emailAddress": {"address": "o)" + marks + R"(@x.invalid"}},
    "attendees": [)" + attendees + "]}";
  auto event = from_json(item.c_str());
  ASSERT_TRUE(event);
  // The domain is still there after the cut marks, and the ellipsis at the end shows that
  // something was taken out.
  EXPECT_EQ(event->organizer, "o" + kept + "@x.invalid\xE2\x80\xA6");
  // 5000 addresses go in and the list stops at the limit. The first one being a0 shows that the
  // beginning of the list is kept.
  ASSERT_EQ(event->attendees.size(), kMaxShownAttendees);
  EXPECT_EQ(event->attendees.front(), "a0@x.test");
}

TEST(EventFromGraph, ItemsWithoutReadableStartAreSkipped) {
  // Besides missing and unreadable starts, the item itself may be an array or a string. Such a
  // value must give no event rather than fail on the key lookup.
  const char* items[] = {
      R"({})",
      R"({"start":null})",
      R"({"start":{"dateTime":"2024-05-01T09:00:00+02:00"}})",
      R"({"start":{"dateTime":""}})",
      R"({"start":"2024-05-01T09:00:00"})",
      R"([1,2])",
      R"("item")",
  };
  for (const char* item : items) EXPECT_FALSE(from_json(item)) << item;
}

TEST(GraphEmailAddress, OnlyTextAddresses) {
  auto read = [](const char* text) { return graph_email_address(json::parse_strict(text).value()); };
  EXPECT_EQ(read(R"({"emailAddress":{"address":"a@b.c"}})"), "a@b.c");
  // An empty address is still a text address and comes back as an empty string, unlike null or a
  // missing key, which give no value.
  EXPECT_EQ(read(R"({"emailAddress":{"address":""}})"), "");
  EXPECT_FALSE(read(R"({"emailAddress":{"address":null}})"));
  EXPECT_FALSE(read(R"({"emailAddress":"a@b.c"})"));
  EXPECT_FALSE(read(R"({})"));
}

}  // namespace
}  // namespace tovra
