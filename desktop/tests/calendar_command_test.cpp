// The calendar view's command through the dispatcher against a real CalDAV
// server (Radicale) and an iCalendar feed over HTTPS: fetching when nothing
// is stored, the stored answer, a failing source keeping its events, busy
// copies made anew and never stored, and the same events as the command line.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <ctime>

#include "calendar/event_json.hpp"
#include "calendar/utc_time.hpp"
#include "desktop_fixture.hpp"
#include "engine/cache/events.hpp"
#include "peers/https_server.hpp"
#include "peers/process.hpp"
#include "peers/radicale.hpp"
#include "store/account_store.hpp"

namespace tovra::desktop::test {
namespace {

constexpr std::int64_t kHour = 3600;

// Today's UTC midnight and the eight days from it: the command line's
// default window.
std::int64_t today() {
  const auto now = static_cast<std::int64_t>(std::time(nullptr));
  return now - now % kDay;
}

std::string vevent(const std::string& uid, const std::string& summary, std::int64_t start) {
  return "BEGIN:VEVENT\r\nUID:" + uid + "\r\nSUMMARY:" + summary + "\r\nDTSTART:" + ical_utc_time(start) +
         "\r\nDTEND:" + ical_utc_time(start + kHour) + "\r\nEND:VEVENT\r\n";
}

std::string vcalendar(const std::string& events) {
  return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Tovra tests//EN\r\n" + events + "END:VCALENDAR\r\n";
}

Account calendar_account(const std::string& name, CalendarKind kind, const std::string& url) {
  Account account;
  account.name = name;
  account.email = "alice@example.test";
  account.incoming.username = "alice";
  account.incoming.host = "localhost";
  account.calendar = {kind, url};
  return account;
}

// Titles with the account each event is on, busy copies marked.
std::vector<std::string> shown(const json::Value& events, const std::map<std::string, std::string>& names) {
  std::vector<std::string> out;
  for (const json::Value& event : events) {
    out.push_back(event["title"].get<std::string>() + " @" + names.at(event["account_id"].get<std::string>()) +
                  (event["mirrored"].get<bool>() ? " (busy)" : ""));
  }
  std::sort(out.begin(), out.end());
  return out;
}

class CalendarCommandTest : public DesktopTest {
 protected:
  // The feed's server starts after the application: its trust is added now.
  CalendarCommandTest() { app_.options.calendar.base.ca_file(feed_server_.ca_file()); }

  json::Value window(std::optional<bool> refresh = std::nullopt) {
    json::Value args = {{"from", today()}, {"to", today() + 8 * kDay}};
    if (refresh) args["refresh"] = *refresh;
    return args;
  }

  // Every stored event, whatever its time.
  std::vector<Event> stored() {
    auto cache = state().cache.lock();
    EXPECT_TRUE(cache.ok());
    auto rows = events_in_window(**cache, std::numeric_limits<std::int64_t>::min(),
                                 std::numeric_limits<std::int64_t>::max());
    std::vector<Event> events;
    for (const std::string& text : rows.value()) events.push_back(deserialize_event(text).value());
    return events;
  }

  tovra::testing::TempDir feed_dir_;
  std::atomic<bool> feed_works_ = true;
  std::string feed_ = vcalendar(vevent("standup", "Standup", today() + kDay + 9 * kHour) +
                                vevent("far", "Far away", today() + 60 * kDay));
  peers::HttpsServer feed_server_{feed_dir_.path(), [this](const peers::HttpRequest&) {
                                    if (!feed_works_) return peers::HttpReply{404, "Not Found", {}, ""};
                                    return peers::HttpReply{200, "OK", {{"Content-Type", "text/calendar"}}, feed_};
                                  }};
};

TEST_F(CalendarCommandTest, WithoutCalendarsNothingAndNoProblems) {
  const json::Value empty = {{"events", json::Value::array()}, {"problems", json::Value::array()}};
  EXPECT_EQ(call("list_events", window()), ok(empty));
  EXPECT_EQ(call("list_events", window(true)), ok(empty));
  EXPECT_EQ(call("list_events", {{"from", today()}}), error("invalid args `to` for command `list_events`: command list_events missing required key to"));
}

TEST_F(CalendarCommandTest, FetchesWhenNothingIsStoredThenAnswersFromTheStore) {
  peers::Radicale radicale;
  const std::string url = radicale.create_calendar("alice", "home");
  radicale.put_event("alice", "home", "dentist.ics", vcalendar(vevent("dentist", "Dentist", today() + kDay + 10 * kHour)));
  const Account home = save(calendar_account("Home", CalendarKind::caldav, url), PasswordSecrets{"alicepw", ""});
  const Account team = save(calendar_account("Team", CalendarKind::ics, feed_server_.base_url() + "/team.ics"));
  const Account work = save(calendar_account("Work", CalendarKind::graph, ""));
  Account paused = calendar_account("Paused", CalendarKind::ics, feed_server_.base_url() + "/paused.ics");
  paused.paused = true;
  save(paused);
  Settings settings;
  settings.calendar_sync = CalendarSync::full;
  ASSERT_TRUE(save_settings(config_dir(), settings).ok());
  const std::map<std::string, std::string> names = {{home.id, "Home"}, {team.id, "Team"}, {work.id, "Work"}};

  // Nothing stored for the window: every calendar is asked. A Graph calendar
  // is never given a password as its token.
  Answer fetched = call("list_events", window());
  ASSERT_TRUE(fetched.ok) << fetched.value.dump();
  EXPECT_EQ(fetched.value["problems"], json::Value({"Work: this account is not signed in to Microsoft"}));
  EXPECT_EQ(shown(fetched.value["events"], names),
            (std::vector<std::string>{"Dentist @Home", "Dentist @Team (busy)", "Dentist @Work (busy)",
                                      "Far away @Home (busy)", "Far away @Team", "Far away @Work (busy)",
                                      "Standup @Home (busy)", "Standup @Team", "Standup @Work (busy)"}));
  // The feed is stored whole; busy copies never are.
  std::vector<std::string> kept;
  for (const Event& event : stored()) {
    EXPECT_FALSE(event.mirrored) << event.title;
    kept.push_back(event.title);
  }
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept, (std::vector<std::string>{"Dentist", "Far away", "Standup"}));
  ASSERT_EQ(feed_server_.requests().size(), 1u);

  // Now the window is answered from the store alone, busy copies made anew.
  Answer from_store = call("list_events", window());
  ASSERT_TRUE(from_store.ok);
  EXPECT_EQ(from_store.value["problems"], json::Value::array());
  EXPECT_EQ(shown(from_store.value["events"], names),
            (std::vector<std::string>{"Dentist @Home", "Dentist @Team (busy)", "Dentist @Work (busy)",
                                      "Standup @Home (busy)", "Standup @Team", "Standup @Work (busy)"}));
  EXPECT_EQ(feed_server_.requests().size(), 1u);

  // A source that fails on refresh is a problem and keeps its stored events.
  feed_works_ = false;
  Answer refreshed = call("list_events", window(true));
  ASSERT_TRUE(refreshed.ok);
  EXPECT_EQ(refreshed.value["problems"], json::Value({"Team: the calendar feed refused the request (404 Not Found)",
                                                     "Work: this account is not signed in to Microsoft"}));
  EXPECT_EQ(shown(refreshed.value["events"], names),
            (std::vector<std::string>{"Dentist @Home", "Dentist @Team (busy)", "Dentist @Work (busy)"}));
  EXPECT_EQ(shown(call("list_events", window()).value["events"], names),
            shown(from_store.value["events"], names));

  // The command line lists the same events for the same folder and window.
  ::setenv("TZ", "UTC", 1);
  std::string printed;
  ASSERT_EQ(peers::run_program({TOVRAMAIL_PATH, "--config-dir", config_dir().string(), "--json", "calendar"}, &printed),
            0)
      << printed;
  // The same events in the same order; each program writes an event's keys
  // in its own order.
  EXPECT_EQ(nlohmann::json::parse(printed)["events"],
            nlohmann::json::parse(call("list_events", window()).value["events"].dump()));
}

}  // namespace
}  // namespace tovra::desktop::test
