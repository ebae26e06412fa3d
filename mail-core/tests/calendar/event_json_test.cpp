/*
 * Turns Event values into JSON text and back, checking the output against literal text and the way
 * back against the original value. One fully filled event serves three of the four tests: it pins
 * the exact output, survives a round trip unchanged and carries a malformed byte. Reading is
 * looser than writing, since keys may come in a different order and an unknown one is skipped, but
 * a broken record is refused whole with an error text.
 */
#include "calendar/event_json.hpp"

#include <gtest/gtest.h>

#include "event_print.hpp"

namespace tovra {
namespace {

Event full_event() {
  Event e;
  e.uid = "busy:acct_2:abc";
  e.account_id = "acct_2";
  e.color = "#123456";
  e.account_name = "Home";
  e.title = "Plan \"Q3\"";
  e.description = "Line\nnext";
  e.location = "Room ü";
  // A negative start and the largest signed 64-bit value as end: a detour through a double would
  // round the latter up by one.
  e.starts_at = -5;
  e.ends_at = 9223372036854775807;
  e.all_day = true;
  e.organizer = "bob@example.com";
  e.attendees = {"a@example.com", "b@example.com"};
  e.status = "busy";
  e.join_url = "https://zoom.us/j/1";
  e.from_invitation = true;
  e.mirrored = true;
  e.source_account = "Work";
  return e;
}

TEST(EventJson, WritesEveryKeyInOrderCompactly) {
  EXPECT_EQ(serialize_event(full_event()),
            R"({"uid":"busy:acct_2:abc","account_id":"acct_2","color":"#123456","account_name":"Home",)"
            R"("title":"Plan \"Q3\"","description":"Line\nnext","location":"Room ü","starts_at":-5,)"
            R"("ends_at":9223372036854775807,"all_day":true,"organizer":"bob@example.com",)"
            R"("attendees":["a@example.com","b@example.com"],"status":"busy","join_url":"https://zoom.us/j/1",)"
            R"("from_invitation":true,"mirrored":true,"source_account":"Work"})");
  EXPECT_EQ(serialize_event(Event{}),
            R"({"uid":"","account_id":"","color":"","account_name":"","title":"","description":"",)"
            R"("location":"","starts_at":0,"ends_at":0,"all_day":false,"organizer":"","attendees":[],)"
            R"("status":"","join_url":"","from_invitation":false,"mirrored":false,"source_account":""})");
}

TEST(EventJson, RoundTripsAndFillsDefaults) {
  auto back = deserialize_event(serialize_event(full_event()));
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(back.value(), full_event());

  // Five keys are given and the rest must equal a default Event. The unknown key holds an array
  // with a null in it, so skipping has to cope with nested values.
  auto minimal = deserialize_event(
      R"( {"ends_at": 20, "title": "T", "unknown": [1, null], "starts_at": 10, "account_id": "a", "uid": "u"} )");
  ASSERT_TRUE(minimal.ok()) << minimal.error();
  Event expected;
  expected.uid = "u";
  expected.account_id = "a";
  expected.title = "T";
  expected.starts_at = 10;
  expected.ends_at = 20;
  EXPECT_EQ(minimal.value(), expected);
}

TEST(EventJson, RefusesBrokenRecords) {
  // Has no braces, so a case can append one more key and close the object itself.
  const std::string base = R"("uid":"u","account_id":"a","title":"T","starts_at":1,"ends_at":2)";
  struct Case {
    const char* name;
    std::string text;
  };
  // In the out-of-range case 9223372036854775808 is one above the largest signed 64-bit value, so
  // it must be refused rather than wrapped.
  const Case cases[] = {
      {"missing-uid", R"({"account_id":"a","title":"T","starts_at":1,"ends_at":2})"},
      {"missing-title", R"({"uid":"u","account_id":"a","starts_at":1,"ends_at":2})"},
      {"missing-ends-at", R"({"uid":"u","account_id":"a","title":"T","starts_at":1})"},
      {"repeated-key", "{" + base + R"(,"uid":"v"})"},
      {"null", "{" + base + R"(,"color":null})"},
      {"wrong-type", "{" + base + R"(,"all_day":"yes"})"},
      {"fraction", R"({"uid":"u","account_id":"a","title":"T","starts_at":1.5,"ends_at":2})"},
      {"out-of-range", R"({"uid":"u","account_id":"a","title":"T","starts_at":9223372036854775808,"ends_at":2})"},
      {"attendee-not-text", "{" + base + R"(,"attendees":["a",3]})"},
      {"trailing-text", "{" + base + "} x"},
      {"not-an-object", "[]"},
      {"empty", ""},
  };
  for (const Case& c : cases) {
    auto event = deserialize_event(c.text);
    EXPECT_FALSE(event.ok()) << c.name;
    // EXPECT_FALSE lets the loop go on after a failure, so the error is read only when there is
    // one.
    if (!event.ok()) {
      EXPECT_FALSE(event.error().empty()) << c.name;
    }
  }
}

TEST(EventJson, MalformedUtf8IsReplacedNotThrown) {
  Event e = full_event();
  // The space after \xFF ends the hex escape; a b directly behind it would be read as another
  // digit. The lone byte comes back as U+FFFD, three bytes in UTF-8.
  e.title = "bad \xFF byte";
  const std::string text = serialize_event(e);
  auto back = deserialize_event(text);
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(back->title, "bad \xEF\xBF\xBD byte");
}

}  // namespace
}  // namespace tovra
