// The feed download against a real local HTTPS server with a test CA.

#include "calendar/feed.hpp"

#include <gtest/gtest.h>

#include "peers/https_server.hpp"
#include "peers/scripted_server.hpp"
#include "support/temp_dir.hpp"

namespace tovra {
namespace {

using peers::HttpReply;
using peers::HttpRequest;
using peers::HttpsServer;

// The first event is timed and its summary holds a valid two-byte character followed by a byte
// that is not UTF-8; the second is a bare date. Together they cover text repair and the all-day
// flag in one download.
constexpr const char* kFeed =
    "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n"
    "BEGIN:VEVENT\r\nUID:one\r\nDTSTART:20240501T090000Z\r\nSUMMARY:Caf\xC3\xA9 \xFF\r\nEND:VEVENT\r\n"
    "BEGIN:VEVENT\r\nUID:two\r\nDTSTART;VALUE=DATE:20240502\r\nSUMMARY:Holiday\r\nEND:VEVENT\r\n"
    "END:VCALENDAR\r\n";

HttpReply reply(int status, std::string reason, std::string body, std::string type = "text/calendar") {
  HttpReply r;
  r.status = status;
  r.reason = std::move(reason);
  r.headers = {{"Content-Type", std::move(type)}};
  r.body = std::move(body);
  return r;
}

// Picks the answer by exact target. Everything unlisted falls through to the 404 at the end, which
// the not-found case relies on with /missing.ics.
HttpReply route(const HttpRequest& request) {
  if (request.target == "/cal.ics") return reply(200, "OK", kFeed);
  if (request.target == "/moved.ics") {
    // The Location is a path without a host, so the client has to resolve it against the address
    // it just asked, and the second request reaches this same server.
    HttpReply moved = reply(302, "Found", "");
    moved.headers.push_back({"Location", "/cal.ics"});
    return moved;
  }
  if (request.target == "/page") return reply(200, "OK", "<html><body>Welcome</body></html>", "text/html");
  if (request.target == "/mentions") {
    return reply(200, "OK", "<html><body><pre>BEGIN:VCALENDAR</pre></body></html>", "text/html");
  }
  // 599 has no registered meaning. The expected error shows that the text after the number does
  // not come from the server's own "Whatever".
  if (request.target == "/odd") return reply(599, "Whatever", "");
  return reply(404, "Not Found", "no such feed", "text/plain");
}

class FeedTest : public ::testing::Test {
 protected:
  FeedTest() : server_(dir_.path(), route) {}

  Account feed_account(std::string url) {
    Account account;
    account.id = "acct_f";
    account.name = "Feeds";
    account.color = "#010203";
    account.calendar = {CalendarKind::ics, std::move(url)};
    return account;
  }
  Result<std::vector<Event>> fetch(std::string url) {
    // Hands the client the test server's CA file. Calling fetch_ics_feed without this second
    // argument, as the untrusted case does, makes the same address fail on its certificate.
    return fetch_ics_feed(feed_account(std::move(url)), http::ClientBuilder().ca_file(server_.ca_file()));
  }
  std::string at(std::string_view path) const { return server_.base_url() + std::string(path); }

  // Must stay declared before server_: members are built in this order and server_ takes the
  // directory's path in its constructor. Destruction runs backwards, so the directory outlives the
  // server.
  testing::TempDir dir_;
  HttpsServer server_;
};

TEST_F(FeedTest, ReadsTheFeedsEventsWithTheSystemsClient) {
  // Blanks, a tab and a line break around the address must be trimmed; the single recorded request
  // for /cal.ics shows that nothing of them is sent.
  auto events = fetch("  " + at("/cal.ics") + "\t\n");
  ASSERT_TRUE(events.ok()) << events.error();
  ASSERT_EQ(events->size(), 2u);
  EXPECT_EQ(events->at(0).uid, "one");
  EXPECT_EQ(events->at(0).title, "Caf\xC3\xA9 \xEF\xBF\xBD");  // read as UTF-8 text
  EXPECT_EQ(events->at(0).account_id, "acct_f");
  EXPECT_EQ(events->at(0).account_name, "Feeds");
  EXPECT_EQ(events->at(0).color, "#010203");
  EXPECT_TRUE(events->at(1).all_day);

  auto seen = server_.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].target, "/cal.ics");
  EXPECT_EQ(seen[0].header("user-agent"), "TovraEmail/0.1");
  EXPECT_FALSE(seen[0].header("authorization"));
  EXPECT_EQ(seen[0].body, "");
}

TEST_F(FeedTest, WebcalIsFetchedOverHttps) {
  std::string url = at("/cal.ics");
  url.replace(0, std::string("https://").size(), "webcal://");
  auto events = fetch(url);
  ASSERT_TRUE(events.ok()) << events.error();
  EXPECT_EQ(events->size(), 2u);
}

TEST_F(FeedTest, FollowsRedirects) {
  auto events = fetch(at("/moved.ics"));
  ASSERT_TRUE(events.ok()) << events.error();
  EXPECT_EQ(events->size(), 2u);
}

TEST_F(FeedTest, BlankAddressSendsNothing) {
  // A blank address counts as success with an empty list, not as an error, and the server must
  // have recorded no request afterwards.
  for (const char* url : {"", "   ", "\t\n"}) {
    auto events = fetch(url);
    ASSERT_TRUE(events.ok()) << events.error();
    EXPECT_TRUE(events->empty());
  }
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(FeedTest, PageThatOnlyMentionsACalendarGivesNoEvents) {
  // The marker stands inside the HTML, not at its start. That is enough to be read as a calendar,
  // which then gives no events, whereas /page lacks the marker and ends in an error.
  auto events = fetch(at("/mentions"));
  ASSERT_TRUE(events.ok()) << events.error();
  EXPECT_TRUE(events->empty());
}

TEST_F(FeedTest, FailureTexts) {
  std::string upper_webcal = at("/cal.ics");
  upper_webcal.replace(0, std::string("https://").size(), "WEBCAL://");
  struct Case {
    const char* name;
    std::string url;
    std::string expected_start;
  };
  const Case cases[] = {
      {"not-found", at("/missing.ics"), "the calendar feed refused the request (404 Not Found)"},
      {"unknown-status", at("/odd"), "the calendar feed refused the request (599 <unknown status code>)"},
      {"not-a-calendar", at("/page"), "that address didn't return a calendar feed"},
      {"upper-case-webcal", upper_webcal, "could not fetch the calendar feed: not a usable address"},
      {"no-scheme", "example.com/cal.ics", "could not fetch the calendar feed: not a usable address"},
  };
  for (const Case& c : cases) {
    auto events = fetch(c.url);
    ASSERT_FALSE(events.ok()) << c.name;
    EXPECT_TRUE(events.error().starts_with(c.expected_start)) << c.name << ": " << events.error();
  }
}

// A feed without end is read up to the calendar's limit and no further: a
// sentence, not the whole of memory.
TEST_F(FeedTest, AnEndlessFeedStopsAtTheLimit) {
  peers::ScriptedServer endless;
  // No Content-Length is sent, so the client can't refuse by size beforehand and has to count
  // while reading. An entry is a little over 4000 bytes, so about sixteen thousand of them reach
  // the limit.
  endless.send("HTTP/1.1 200 OK\r\nContent-Type: text/calendar\r\n\r\nBEGIN:VCALENDAR\r\n")
      .flood("BEGIN:VEVENT\r\nUID:x\r\nSUMMARY:" + std::string(4000, 'x') + "\r\nEND:VEVENT\r\n");
  endless.start();
  auto events = fetch("http://127.0.0.1:" + std::to_string(endless.port()) + "/cal.ics");
  ASSERT_FALSE(events.ok());
  EXPECT_EQ(events.error(), "the calendar feed sent more than 64 MB");
  endless.finish();
}

TEST_F(FeedTest, UnreachableAndUntrustedServersCannotBeFetched) {
  // The port is read while the server runs and used after the inner scope has destroyed it, so
  // nothing should be listening there any more.
  int port = 0;
  {
    testing::TempDir gone_dir;
    HttpsServer gone(gone_dir.path(), route);
    port = gone.port();
  }
  auto unreachable = fetch("https://127.0.0.1:" + std::to_string(port) + "/cal.ics");
  ASSERT_FALSE(unreachable.ok());
  EXPECT_TRUE(unreachable.error().starts_with("could not fetch the calendar feed: could not connect to the server"))
      << unreachable.error();

  // Without the test CA the server's certificate is not trusted.
  auto untrusted = fetch_ics_feed(feed_account(at("/cal.ics")));
  ASSERT_FALSE(untrusted.ok());
  EXPECT_TRUE(untrusted.error().starts_with(
      "could not fetch the calendar feed: the server's certificate could not be verified"))
      << untrusted.error();
}

}  // namespace
}  // namespace tovra
