// Calendar refresh against real and local servers: a Radicale CalDAV
// calendar, iCalendar feeds over HTTPS, and a Microsoft Graph stand-in with
// several pages. What each account contributes to the listing, what is
// stored, and that a source that failed (also part-way) keeps its stored
// events.

#include <gtest/gtest.h>

#include <ctime>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "calendar/event_json.hpp"
#include "calendar/utc_time.hpp"
#include "engine/cache/events.hpp"
#include "engine/calendar/calendar_listing.hpp"
#include "store/account_store.hpp"
#include "peers/https_server.hpp"
#include "peers/radicale.hpp"
#include "support/temp_dir.hpp"

namespace tovra {
namespace {

using peers::HttpReply;
using peers::HttpRequest;
using peers::HttpsServer;

constexpr std::int64_t kDay = 86400;
constexpr std::int64_t kHour = 3600;

// Both bounds are Unix times in seconds.
struct Window {
  std::int64_t from = 0;
  std::int64_t to = 0;
};

// Today (UTC) and the seven days after it, as the command line's default.
Window this_week() {
  const auto now = static_cast<std::int64_t>(std::time(nullptr));
  // Unix time gives every day 86400 seconds, so taking off the remainder rounds down to midnight
  // UTC. For now = 1000000 the remainder is 49600 and midnight is 950400; the window then ends at
  // 950400 + 691200 = 1641600.
  const std::int64_t midnight = now - now % kDay;
  return {midnight, midnight + 8 * kDay};
}

// An instant inside the window: tomorrow (UTC) at the given hour.
std::int64_t tomorrow_at(int hour) { return this_week().from + kDay + hour * kHour; }

// An event of one hour. The uid and summary go in as they are, so a text with a comma, semicolon
// or backslash would first need iCalendar's escaping. Lines end in CRLF, as the format demands.
std::string vevent(const std::string& uid, const std::string& summary, std::int64_t start) {
  return "BEGIN:VEVENT\r\nUID:" + uid + "\r\nSUMMARY:" + summary + "\r\nDTSTART:" + ical_utc_time(start) +
         "\r\nDTEND:" + ical_utc_time(start + kHour) + "\r\nEND:VEVENT\r\n";
}

// Takes any number of vevent() texts joined together and wraps them into one calendar.
std::string vcalendar(const std::string& events) {
  return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Tovra tests//EN\r\n" + events + "END:VCALENDAR\r\n";
}

// The address is built from the id, and the incoming user name is left unset. CalDAV tests that do
// not set one therefore sign in with the address.
Account calendar_account(const std::string& id, const std::string& name, CalendarKind kind, const std::string& url) {
  Account account;
  account.id = id;
  account.name = name;
  account.email = id + "@example.test";
  account.calendar = {kind, url};
  return account;
}

// Keeps the order of the listing, so a comparison with a vector checks the order as well as the
// contents.
std::vector<std::string> titles(const std::vector<Event>& events) {
  std::vector<std::string> out;
  for (const Event& event : events) out.push_back(event.title);
  return out;
}

HttpReply ok_text(std::string body, std::string type = "text/calendar") {
  return HttpReply{200, "OK", {{"Content-Type", std::move(type)}}, std::move(body)};
}

HttpReply status_reply(int status, std::string reason) { return HttpReply{status, std::move(reason), {}, ""}; }

// Runs refreshes on a real application state in a home directory of its own. What reaches outside
// goes through peers_: the token functions are replaced here, and each test adds the trusted CA or
// server root it needs. All of it is read anew at every refresh, so a test can change a password
// or an answer between two calls.
class CalendarRefresh : public ::testing::Test {
 protected:
  // Done in SetUp rather than a constructor because ASSERT_TRUE returns from the function, which a
  // constructor does not allow.
  void SetUp() override {
    auto state = open_app_state(home_.config_dir(), nullptr);
    ASSERT_TRUE(state.ok()) << state.error();
    state_ = std::move(state).value();
    // Secrets come from here, not from a stored account.
    peers_.tokens.ensure_access_token = [this](const std::filesystem::path&, const Account& account) -> Result<std::string> {
      auto found = passwords_.find(account.id);
      // An account without an entry gets an error rather than an empty password, so a test that
      // forgets to set one sees it as a problem in the listing.
      if (found == passwords_.end()) return fail("no password stored for " + account.name);
      return found->second;
    };
    peers_.tokens.scoped_access_token = [this](const std::filesystem::path&, const Account& account,
                                               const std::vector<std::string>&) -> Result<std::string> {
      // Checked before the account is noted, so scoped_asked_ holds only accounts that were really
      // given a token. The list of scopes is ignored: every account gets the same token.
      if (token_failure_) return fail(*token_failure_);
      scoped_asked_.insert(account.id);
      return std::string("graph-token");
    };
  }

  CalendarListing refresh(const std::vector<Account>& accounts) {
    const Window window = this_week();
    return refresh_calendars(*state_, accounts, window.from, window.to, peers_);
  }

  // The uids stored for the account, whatever their times.
  std::set<std::string> stored_uids(const std::string& account_id) {
    auto cache = state_->cache.lock();
    EXPECT_TRUE(cache.ok());
    // The widest possible bounds make every stored row overlap, including events far outside the
    // refresh window.
    auto rows = events_in_window(**cache, std::numeric_limits<std::int64_t>::min(),
                                 std::numeric_limits<std::int64_t>::max());
    EXPECT_TRUE(rows.ok());
    std::set<std::string> uids;
    for (const std::string& text : rows.value()) {
      auto event = deserialize_event(text);
      // The query returns the rows of all accounts, so the owner is read from the event's own
      // JSON. Text that does not parse is passed over.
      if (event && event->account_id == account_id) uids.insert(event->uid);
    }
    return uids;
  }

  // Writes straight to the cache, as if an earlier refresh had left these events. It replaces all
  // the account has, so a test must pass its full list in one call.
  void store(const std::string& account_id, const std::vector<Event>& events) {
    std::vector<EventRow> rows;
    // The times are stored in columns beside the JSON as well, because the window query works on
    // the columns.
    for (const Event& e : events) rows.push_back({e.uid, serialize_event(e), e.starts_at, e.ends_at});
    auto cache = state_->cache.lock();
    ASSERT_TRUE(cache.ok());
    ASSERT_TRUE(replace_account_events(**cache, account_id, rows).ok());
  }

  // Lies inside the refresh window on purpose. If a failed source's stored events were put into
  // the listing, this one would appear there.
  Event old_event(const std::string& account_id, const std::string& uid) {
    Event e;
    e.uid = uid;
    e.account_id = account_id;
    e.title = "Kept from before";
    e.starts_at = tomorrow_at(8);
    e.ends_at = e.starts_at + kHour;
    return e;
  }

  tovra::testing::IsolatedHome home_;
  // The test servers keep their files here. Servers made inside a test are destroyed before the
  // fixture's members, so the directory outlives them.
  tovra::testing::TempDir servers_dir_;
  std::shared_ptr<AppState> state_;
  CalendarPeers peers_;
  std::map<std::string, std::string> passwords_;
  // While set, requests for a scoped token fail with this text; empty means they succeed.
  std::optional<std::string> token_failure_;
  std::set<std::string> scoped_asked_;
};

TEST_F(CalendarRefresh, RadicaleCalendarQueryReadsTheWindowOnly) {
  peers::Radicale radicale;
  const std::string url = radicale.create_calendar("alice", "work");
  radicale.put_event("alice", "work", "standup.ics", vcalendar(vevent("standup-1", "Standup", tomorrow_at(9))));
  // The ampersand has to be escaped in the XML that carries the calendar data, so this title also
  // checks that it is turned back.
  radicale.put_event("alice", "work", "review.ics", vcalendar(vevent("review-1", "Review & plan", tomorrow_at(14))));
  // Forty days past tomorrow is far beyond the eight-day window, so the server's time-range query
  // must leave it out.
  radicale.put_event("alice", "work", "later.ics",
                     vcalendar(vevent("later-1", "Next month", tomorrow_at(9) + 40 * kDay)));

  Account work = calendar_account("acct_work", "Work", CalendarKind::caldav, url);
  work.incoming.username = "alice";
  passwords_[work.id] = "alicepw";
  // An event the server does not have. It must be gone after a successful refresh, which shows a
  // replacement rather than a merge.
  store(work.id, {old_event(work.id, "gone-from-server")});

  CalendarListing listing = refresh({work});
  EXPECT_TRUE(listing.problems.empty()) << listing.problems.front();
  const std::vector<std::string> fetched = titles(listing.events);
  // Compared as a set because the server may answer in any order.
  std::set<std::string> got(fetched.begin(), fetched.end());
  EXPECT_EQ(got, (std::set<std::string>{"Standup", "Review & plan"}));
  for (const Event& e : listing.events) {
    EXPECT_EQ(e.account_id, "acct_work");
    EXPECT_EQ(e.account_name, "Work");
  }
  // The refresh replaced what was stored with exactly what it fetched.
  EXPECT_EQ(stored_uids(work.id), (std::set<std::string>{"standup-1", "review-1"}));

  // A wrong password is the server's refusal, and the stored events stay.
  passwords_[work.id] = "wrong";
  listing = refresh({work});
  // The listing holds only what this refresh fetched. The two stored events survive in the cache
  // but are not filled in for the failed source.
  EXPECT_TRUE(listing.events.empty());
  ASSERT_EQ(listing.problems.size(), 1u);
  EXPECT_EQ(listing.problems[0], "Work: the calendar server refused the request (401 Unauthorized)");
  EXPECT_EQ(stored_uids(work.id), (std::set<std::string>{"standup-1", "review-1"}));
}

TEST_F(CalendarRefresh, CalDavUserNameFallsBackToTheAddress) {
  // The server knows only the full address as a user name, so signing in succeeds only if the
  // address was sent.
  peers::Radicale radicale(peers::Radicale::Options{{{"carol@example.test", "carolpw"}}});
  const std::string url = radicale.create_calendar("carol@example.test", "home");
  radicale.put_event("carol@example.test", "home", "a.ics", vcalendar(vevent("a", "Dentist", tomorrow_at(10))));
  Account home = calendar_account("carol", "Home", CalendarKind::caldav, url);
  // Blanks alone count as no user name; sent as they are, they would be refused.
  home.incoming.username = "  ";
  passwords_[home.id] = "carolpw";

  CalendarListing listing = refresh({home});
  EXPECT_TRUE(listing.problems.empty());
  EXPECT_EQ(titles(listing.events), std::vector<std::string>{"Dentist"});
}

TEST_F(CalendarRefresh, CalDavCredentialsNeverGoUnencryptedToAnotherHost) {
  // Names under .invalid never resolve, so a real attempt would end in a lookup error. The refusal
  // in the message shows that the address was judged before connecting.
  Account remote = calendar_account("acct_r", "Remote", CalendarKind::caldav, "http://calendar.example.invalid/dav/");
  passwords_[remote.id] = "secret";
  // This account has no password in the fixture either. That the problem is about the URL shows
  // that the URL is checked before the secret is asked for.
  Account blank = calendar_account("acct_b", "Blank", CalendarKind::caldav, "   ");

  CalendarListing listing = refresh({remote, blank});
  ASSERT_EQ(listing.problems.size(), 2u);
  // rfind with position 0 gives 0 only if the text starts with this prefix; whatever follows the
  // host is left open.
  EXPECT_EQ(listing.problems[0].rfind("Remote: could not reach the calendar server: refusing to send credentials "
                                      "unencrypted to calendar.example.invalid",
                                      0),
            0u)
      << listing.problems[0];
  EXPECT_EQ(listing.problems[1], "Blank: this account has no calendar URL set");
}

TEST_F(CalendarRefresh, CalDavServerThatRefusesReportIsReadAsAFeed) {
  const std::string feed = vcalendar(vevent("f1", "Published", tomorrow_at(11)));
  bool feed_works = true;
  // The handler refers to feed_works, so flipping the flag below changes the answers of the
  // running server. The first refresh is refused its REPORT and then succeeds with a plain request
  // for the same address.
  HttpsServer server(servers_dir_.path(), [&](const HttpRequest& request) {
    if (request.method == "REPORT") return status_reply(405, "Method Not Allowed");
    return feed_works ? ok_text(feed) : status_reply(404, "Not Found");
  });
  peers_.base.ca_file(server.ca_file());
  // The blank at the end must be trimmed: the message expected further down names the address
  // without it.
  Account account = calendar_account("acct_p", "Published", CalendarKind::caldav, server.base_url() + "/cal ");
  passwords_[account.id] = "pw";

  CalendarListing listing = refresh({account});
  EXPECT_TRUE(listing.problems.empty());
  EXPECT_EQ(titles(listing.events), std::vector<std::string>{"Published"});

  feed_works = false;
  // Now both ways fail. The user is told about the calendar type, since the 404 of the second
  // attempt alone would not explain what to change.
  listing = refresh({account});
  ASSERT_EQ(listing.problems.size(), 1u);
  EXPECT_EQ(listing.problems[0], "Published: " + server.base_url() +
                                     "/cal doesn't accept CalDAV requests. If that address is a published calendar "
                                     "feed, set this account's calendar type to \"ICS feed\" in Settings → Accounts "
                                     "→ Calendar.");
  // The query was sent with the headers a CalDAV server expects.
  const auto requests = server.requests();
  ASSERT_FALSE(requests.empty());
  // The first request on record is the REPORT of the first refresh; the fallback requests come
  // after it.
  EXPECT_EQ(requests[0].header("Depth").value_or(""), "1");
  EXPECT_EQ(requests[0].header("Content-Type").value_or(""), "application/xml; charset=utf-8");
  EXPECT_EQ(requests[0].header("Authorization").value_or(""), "Basic YWNjdF9wQGV4YW1wbGUudGVzdDpwdw==");
}

// Google's CalDAV: a signed-in account presents a token for its calendar
// alone, as a bearer token, never its mail token as a password.
TEST_F(CalendarRefresh, ASignedInCalDavAccountSendsItsCalendarTokenAsBearer) {
  HttpsServer server(servers_dir_.path(), [&](const HttpRequest&) {
    // A multistatus without any response in it is a valid answer for an empty calendar, so the
    // refresh succeeds with no events.
    return ok_text("<?xml version=\"1.0\"?><d:multistatus xmlns:d=\"DAV:\"/>", "application/xml");
  });
  peers_.base.ca_file(server.ca_file());
  Account google = calendar_account("acct_g", "Google", CalendarKind::caldav, server.base_url() + "/caldav/v2/me/");
  google.provider = Provider::gmail;
  google.auth_kind = AuthKind::oauth;
  // Stored so that a mix-up would show: if the account's ordinary secret were used, the
  // Authorization header would not carry the scoped token.
  passwords_[google.id] = "mail-token";

  CalendarListing listing = refresh({google});
  EXPECT_TRUE(listing.problems.empty()) << listing.problems[0];
  EXPECT_EQ(scoped_asked_, std::set<std::string>{google.id});
  // The fixture's token function ignores the scopes it is given, so the list itself is checked
  // here.
  EXPECT_EQ(calendar_scopes(Provider::gmail),
            std::vector<std::string>{"https://www.googleapis.com/auth/calendar.readonly"});
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  // The name is the fixture's single scoped token, handed to any account that asks, not only those
  // on Graph.
  EXPECT_EQ(requests[0].header("Authorization").value_or(""), "Bearer graph-token");

  // Without a calendar token it is a problem, and nothing is asked.
  token_failure_ = "the calendar permission was not granted";
  listing = refresh({google});
  EXPECT_EQ(listing.problems, std::vector<std::string>{"Google: the calendar permission was not granted"});
  // Still the one request of the first refresh: without a token the server is not contacted.
  EXPECT_EQ(server.requests().size(), 1u);
}

// A success status with an answer that cannot be read must not pass for an
// empty calendar: that would wipe the stored events.
TEST_F(CalendarRefresh, CalDavAnswerThatIsNoMultistatusKeepsTheStoredEvents) {
  std::string body = "<html><body>Maintenance</body></html>";
  HttpsServer server(servers_dir_.path(), [&](const HttpRequest&) { return ok_text(body, "text/html"); });
  peers_.base.ca_file(server.ca_file());
  Account account = calendar_account("acct_m", "Moving", CalendarKind::caldav, server.base_url() + "/dav/");
  passwords_[account.id] = "pw";
  // This event is the measure for both halves of the test: it must survive the unreadable page and
  // go with the valid empty answer.
  store(account.id, {old_event(account.id, "kept")});

  CalendarListing listing = refresh({account});
  EXPECT_EQ(listing.problems, std::vector<std::string>{"Moving: the calendar server's answer is not a DAV multistatus"});
  EXPECT_TRUE(listing.events.empty());
  EXPECT_EQ(stored_uids(account.id), std::set<std::string>{"kept"});

  // Now the answer is readable and says that the calendar is empty. That is a success, and the
  // stored event is removed.
  body = "<?xml version=\"1.0\"?><d:multistatus xmlns:d=\"DAV:\"/>";
  listing = refresh({account});
  EXPECT_TRUE(listing.problems.empty());
  EXPECT_TRUE(listing.events.empty());
  EXPECT_TRUE(stored_uids(account.id).empty());
}

TEST_F(CalendarRefresh, FeedOverHttpsIsListedInTheFeedsOrder) {
  // The late event stands before the early one, and the third is 90 days further on. A feed is
  // taken whole: no sorting by time, and no cut at the window as with the CalDAV query.
  const std::string feed = vcalendar(vevent("late", "Late one", tomorrow_at(18)) +
                                     vevent("early", "Early one", tomorrow_at(7)) +
                                     vevent("far", "Outside the window", tomorrow_at(7) + 90 * kDay));
  HttpsServer server(servers_dir_.path(), [&](const HttpRequest&) { return ok_text(feed); });
  // The webcal scheme is fetched over HTTPS from the same host, port and path.
  Account account = calendar_account("acct_f", "Feed", CalendarKind::ics,
                                     "webcal://127.0.0.1:" + std::to_string(server.port()) + "/team.ics");

  // Without trust in the test CA the certificate check fails.
  CalendarListing listing = refresh({account});
  ASSERT_EQ(listing.problems.size(), 1u);
  EXPECT_EQ(listing.problems[0].rfind("Feed: could not fetch the calendar feed: ", 0), 0u) << listing.problems[0];

  peers_.base.ca_file(server.ca_file());
  listing = refresh({account});
  EXPECT_TRUE(listing.problems.empty());
  EXPECT_EQ(titles(listing.events), (std::vector<std::string>{"Late one", "Early one", "Outside the window"}));
  EXPECT_EQ(stored_uids(account.id), (std::set<std::string>{"late", "early", "far"}));
  // A feed carries no credentials.
  EXPECT_FALSE(server.requests().back().header("Authorization").has_value());
}

// Graph writes a time without a zone suffix, with seven decimals, and names the zone in a field of
// its own. The last character of the ISO text, its UTC mark, is therefore cut: T09:00:00Z becomes
// T09:00:00.0000000.
std::string graph_item(const std::string& id, const std::string& subject, std::int64_t start) {
  const std::string begin = iso_utc_time(start);
  const std::string end = iso_utc_time(start + kHour);
  return R"({"id":")" + id + R"(","subject":")" + subject + R"(","start":{"dateTime":")" +
         begin.substr(0, begin.size() - 1) + R"(.0000000","timeZone":"UTC"},"end":{"dateTime":")" +
         end.substr(0, end.size() - 1) + R"(.0000000","timeZone":"UTC"},"isAllDay":false,"showAs":"busy"})";
}

// Adds a local server that plays a Graph calendar of three linked pages and also an iCalendar
// feed, so that one refresh can mix a failing and a working source. Tests steer it through
// page3_status_ and next_after_2_.
class GraphCalendar : public CalendarRefresh {
 protected:
  void SetUp() override {
    CalendarRefresh::SetUp();
    // The handler uses graph_ itself, through answer(). That works because it runs only when a
    // request arrives, after this assignment is done.
    graph_ = std::make_unique<HttpsServer>(servers_dir_.path(), [this](const HttpRequest& r) { return answer(r); });
    peers_.graph.root = graph_->base_url();
    // Graph requests and the other calendar requests have separate client settings, so the CA is
    // given to both: the second one serves the feed.
    peers_.graph.base.ca_file(graph_->ca_file());
    peers_.base.ca_file(graph_->ca_file());
  }

  // Matches on parts of the target, from the special cases to the general one: whatever is neither
  // the feed nor page 2 or 3 gets the first page.
  HttpReply answer(const HttpRequest& request) {
    if (request.target.find("feed.ics") != std::string::npos) {
      return ok_text(vcalendar(vevent("feed-new", "From the feed", tomorrow_at(12))));
    }
    const std::string base = graph_->base_url();
    if (request.target.find("page=3") != std::string::npos) {
      // Any status but 200 is sent with the reason of a 503, the one failure the tests use.
      return page3_status_ == 200 ? ok_text(R"({"value":[)" + graph_item("g4", "Fourth", tomorrow_at(16)) + "]}",
                                            "application/json")
                                  : status_reply(page3_status_, "Service Unavailable");
    }
    if (request.target.find("page=2") != std::string::npos) {
      // The link to the third page comes from the test, which can point it at this server or at
      // another. A test that reads this far has to set it first.
      return ok_text(R"({"value":[)" + graph_item("g3", "Third", tomorrow_at(15)) + R"(],"@odata.nextLink":")" +
                         next_after_2_ + R"("})",
                     "application/json");
    }
    // The third item has neither id nor start. It must be skipped without making a problem or
    // costing the items beside it.
    return ok_text(R"({"@odata.context":"x","value":[)" + graph_item("g1", "First", tomorrow_at(9)) + "," +
                       graph_item("g2", "Second", tomorrow_at(10)) + R"(,{"subject":"no start"}],"@odata.nextLink":")" +
                       base + R"(/v1.0/me/calendarView?page=2"})",
                   "application/json");
  }

  Account graph_account() {
    Account account = calendar_account("acct_g", "Office", CalendarKind::graph, "");
    // Both fields matter: an account of kind graph that is not signed in through OAuth is turned
    // down before any request.
    account.provider = Provider::office365;
    account.auth_kind = AuthKind::oauth;
    return account;
  }

  std::unique_ptr<HttpsServer> graph_;
  int page3_status_ = 200;
  // Set in the tests rather than here because the server's address is known only once it runs.
  std::string next_after_2_;
};

TEST_F(GraphCalendar, FollowsEveryNextPageWithTheScopedToken) {
  next_after_2_ = graph_->base_url() + "/v1.0/me/calendarView?page=3";
  Account office = graph_account();

  CalendarListing listing = refresh({office});
  EXPECT_TRUE(listing.problems.empty()) << listing.problems.front();
  // Two events from the first page and one from each of the others, in page order. The item
  // without a start is absent.
  EXPECT_EQ(titles(listing.events), (std::vector<std::string>{"First", "Second", "Third", "Fourth"}));
  EXPECT_EQ(stored_uids(office.id), (std::set<std::string>{"g1", "g2", "g3", "g4"}));
  EXPECT_EQ(scoped_asked_, std::set<std::string>{"acct_g"});

  const auto requests = graph_->requests();
  ASSERT_EQ(requests.size(), 3u);
  const Window window = this_week();
  // Only the first request is built from the window. The later ones use the next link as the
  // server sent it, so the query must already be right here.
  EXPECT_EQ(requests[0].target, "/v1.0/me/calendarView?startDateTime=" + iso_utc_time(window.from) +
                                    "&endDateTime=" + iso_utc_time(window.to) + "&$top=250&$orderby=start/dateTime");
  // A next link carries no headers, so the token and the wish for UTC times have to be added again
  // for every page.
  for (const auto& request : requests) {
    EXPECT_EQ(request.header("Authorization").value_or(""), "Bearer graph-token");
    EXPECT_EQ(request.header("Prefer").value_or(""), "outlook.timezone=\"UTC\"");
  }
}

TEST_F(GraphCalendar, APageThatFailsKeepsTheStoredEventsOfThatAccountOnly) {
  next_after_2_ = graph_->base_url() + "/v1.0/me/calendarView?page=3";
  // The failure comes on the last page, when three events have already been read.
  page3_status_ = 503;
  Account office = graph_account();
  // The feed sits on the same server and is refreshed in the same call, so only the account
  // separates what fails from what succeeds.
  Account feed = calendar_account("acct_f", "Team", CalendarKind::ics, graph_->base_url() + "/feed.ics");
  store(office.id, {old_event(office.id, "office-old")});
  store(feed.id, {old_event(feed.id, "feed-old")});

  CalendarListing listing = refresh({office, feed});
  ASSERT_EQ(listing.problems.size(), 1u);
  EXPECT_EQ(listing.problems[0], "Office: Microsoft 365 refused the calendar request (503 Service Unavailable)");
  // Nothing of the half-read calendar is listed or stored.
  EXPECT_EQ(titles(listing.events), std::vector<std::string>{"From the feed"});
  // The failed account keeps its old event, and the feed's old event gives way to the new one.
  EXPECT_EQ(stored_uids(office.id), std::set<std::string>{"office-old"});
  EXPECT_EQ(stored_uids(feed.id), std::set<std::string>{"feed-new"});
}

TEST_F(GraphCalendar, TheTokenNeverFollowsALinkToAnotherServer) {
  tovra::testing::TempDir other_dir;
  // It would answer with a valid last page, so following the link would look like a success to the
  // client.
  HttpsServer other(other_dir.path(), [](const HttpRequest&) { return ok_text(R"({"value":[]})", "application/json"); });
  next_after_2_ = other.base_url() + "/v1.0/me/calendarView?page=3";
  Account office = graph_account();
  store(office.id, {old_event(office.id, "office-old")});

  CalendarListing listing = refresh({office});
  ASSERT_EQ(listing.problems.size(), 1u);
  // The message names the link and so shows that it was turned down on sight, not that a
  // connection failed. Events from the two pages before it are dropped as well.
  EXPECT_EQ(listing.problems[0], "Office: Microsoft 365 sent a next page on another server: " + next_after_2_);
  EXPECT_TRUE(listing.events.empty());
  EXPECT_TRUE(other.requests().empty());
  EXPECT_EQ(stored_uids(office.id), std::set<std::string>{"office-old"});
}

TEST_F(GraphCalendar, AccountsThatCannotSignInAreProblemsWithoutARequest) {
  Account password = graph_account();
  password.auth_kind = AuthKind::password;
  // A password is available, so the refusal comes from the way the account signs in and not from a
  // missing secret.
  passwords_[password.id] = "pw";
  Account no_password = calendar_account("acct_np", "NoPassword", CalendarKind::graph, "");

  CalendarListing listing = refresh({password, no_password});
  EXPECT_EQ(listing.problems, (std::vector<std::string>{"Office: this account is not signed in to Microsoft",
                                                        "NoPassword: this account is not signed in to Microsoft"}));

  token_failure_ = "Sign in to Office again.";
  // This account is of the right kind, but its token cannot be had. The token function's text
  // reaches the user unchanged behind the account name.
  listing = refresh({graph_account()});
  EXPECT_EQ(listing.problems, std::vector<std::string>{"Office: Sign in to Office again."});
  // Covers both refreshes above.
  EXPECT_TRUE(graph_->requests().empty());
}

TEST_F(GraphCalendar, MalformedAnswersAreProblems) {
  // A directory of its own, since the fixture's Graph server already uses servers_dir_.
  tovra::testing::TempDir dir;
  std::string body = "not json";
  HttpsServer odd(dir.path(), [&](const HttpRequest&) { return ok_text(body, "application/json"); });
  peers_.graph.root = odd.base_url();
  peers_.graph.base.ca_file(odd.ca_file());

  CalendarListing listing = refresh({graph_account()});
  ASSERT_EQ(listing.problems.size(), 1u);
  // Only the start is compared; the rest is the JSON parser's own wording.
  EXPECT_EQ(listing.problems[0].rfind("Office: error decoding response body: ", 0), 0u) << listing.problems[0];

  // JSON that parses but whose value is not a list gives neither events nor a problem.
  body = R"({"value":"not a list"})";
  listing = refresh({graph_account()});
  EXPECT_TRUE(listing.problems.empty());
  EXPECT_TRUE(listing.events.empty());
}

// The one listing both programs ask for: stored events unless a refresh is
// asked for (or, for the desktop, nothing is stored), busy copies after.
TEST_F(CalendarRefresh, ListingReadsTheStoreOrFetchesThenAddsBusyCopies) {
  HttpsServer server(servers_dir_.path(), [&](const HttpRequest& request) {
    // Every path but /alpha.ics gets the Beta event, the paused account's included.
    const bool alpha = request.target == "/alpha.ics";
    return ok_text(vcalendar(vevent(alpha ? "a1" : "b1", alpha ? "Alpha" : "Beta", tomorrow_at(alpha ? 9 : 10))));
  });
  peers_.base.ca_file(server.ca_file());
  for (const char* name : {"alpha", "beta"}) {
    Account account = calendar_account("", name, CalendarKind::ics, server.base_url() + "/" + name + ".ics");
    ASSERT_TRUE(upsert_account(home_.config_dir(), account, std::nullopt).ok());
  }
  // Its source must not be asked: a request to it would raise the counts below from 2 to 3.
  Account paused = calendar_account("", "paused", CalendarKind::ics, server.base_url() + "/paused.ics");
  paused.paused = true;
  ASSERT_TRUE(upsert_account(home_.config_dir(), paused, std::nullopt).ok());
  Settings settings = load_settings(home_.config_dir());
  // With this setting, an event in one account is shown in the other as a copy titled Blocked.
  settings.calendar_sync = CalendarSync::limited;
  ASSERT_TRUE(save_settings(home_.config_dir(), settings).ok());

  const Window window = this_week();
  auto list = [&](bool refresh, bool fetch_when_none_stored) {
    auto listing = list_calendar_events(*state_, {window.from, window.to, refresh, fetch_when_none_stored}, peers_);
    EXPECT_TRUE(listing.ok()) << listing.error();
    EXPECT_TRUE(listing->problems.empty());
    return titles(listing->events);
  };
  // Alpha at 9 and Beta at 10, each followed by its copy in the other account. With two accounts
  // there is one copy per event.
  const std::vector<std::string> merged = {"Alpha", "Blocked", "Beta", "Blocked"};

  // Nothing is stored and no fetch is allowed, so the empty store is the answer and the server
  // sees no request.
  EXPECT_TRUE(list(false, false).empty());
  EXPECT_TRUE(server.requests().empty());
  EXPECT_EQ(list(false, true), merged);
  EXPECT_EQ(server.requests().size(), 2u);
  // Now the window holds stored events: they answer, and no source is asked.
  EXPECT_EQ(list(false, true), merged);
  EXPECT_EQ(list(false, false), merged);
  EXPECT_EQ(server.requests().size(), 2u);
  // An explicit refresh asks both sources again although events are stored: 2 + 2 = 4 requests.
  EXPECT_EQ(list(true, false), merged);
  EXPECT_EQ(server.requests().size(), 4u);

  settings.calendar_sync = CalendarSync::off;
  ASSERT_TRUE(save_settings(home_.config_dir(), settings).ok());
  // The copies disappear with the setting alone, without a refresh: they are worked out for each
  // listing from the stored events.
  EXPECT_EQ(list(false, false), (std::vector<std::string>{"Alpha", "Beta"}));
}

// An accounts file that cannot be read is the listing's answer, for both
// programs, rather than an empty set-up without calendars.
TEST_F(CalendarRefresh, ListingSaysWhyTheAccountsFileCannotBeRead) {
  const std::filesystem::path accounts = home_.config_dir() / "accounts.json";
  // A folder in place of the file makes reading fail whatever the user's permissions are.
  std::filesystem::create_directories(accounts);
  const Window window = this_week();
  auto listing = list_calendar_events(*state_, {window.from, window.to, false, true}, peers_);
  ASSERT_FALSE(listing.ok());
  EXPECT_EQ(listing.error(), "could not read " + accounts.string() + ": it is a folder");
}

TEST_F(CalendarRefresh, StoredEventsOfTheWindowLeaveBusyCopiesOut) {
  const Window window = this_week();
  auto make = [&](std::string uid, std::int64_t start, std::int64_t end, bool mirrored) {
    // Starts from the usual stored event and changes just the uid, times and mirrored flag, so
    // those alone decide whether it is returned.
    Event e = old_event("acct_s", std::move(uid));
    e.starts_at = start;
    e.ends_at = end;
    e.mirrored = mirrored;
    return e;
  };
  // Both bounds are inclusive: an event that ends exactly at the start or begins exactly at the
  // end belongs to the window, and one a second further out does not. The busy copy lies well
  // inside and is left out for its mirrored flag alone.
  store("acct_s", {make("ends-at-start", window.from - kHour, window.from, false),
                   make("starts-at-end", window.to, window.to + kHour, false),
                   make("ended-before", window.from - 2 * kHour, window.from - 1, false),
                   make("starts-after", window.to + 1, window.to + kHour, false),
                   make("busy-copy", window.from + kHour, window.from + 2 * kHour, true)});
  {
    auto cache = state_->cache.lock();
    ASSERT_TRUE(cache.ok());
    // Written by SQL because store() can only produce valid JSON. The parameter ?1 stands twice,
    // so a single bind sets both start and end.
    auto statement = (*cache)->prepare(
        "INSERT INTO events (account_id, uid, json, starts_at, ends_at) VALUES ('x', 'bad', 'not json', ?1, ?1)");
    ASSERT_TRUE(statement.ok());
    // Places the row inside the window, so the query finds it and only its unreadable text keeps
    // it out of the result.
    statement->bind(1, window.from + kHour);
    ASSERT_TRUE(statement->run().ok());
  }

  auto events = stored_calendar_events(*state_, window.from, window.to);
  // One unreadable row does not fail the whole call; it is skipped and the others are returned.
  ASSERT_TRUE(events.ok());
  std::vector<std::string> uids;
  for (const Event& e : events.value()) uids.push_back(e.uid);
  EXPECT_EQ(uids, (std::vector<std::string>{"ends-at-start", "starts-at-end"}));
}

}  // namespace
}  // namespace tovra
