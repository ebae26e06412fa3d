/*
 * Reads a CalDAV calendar for a time window: one REPORT carries the query, calendar_data_texts
 * takes the iCalendar texts out of the answer, and parse_ics turns them into events. When the
 * server turns the method down, the same address is fetched as a plain feed instead.
 */
#include "calendar/caldav.hpp"

#include <string_view>

#include "calendar/caldav_answer.hpp"
#include "calendar/feed.hpp"
#include "calendar/ical_events.hpp"
#include "calendar/utc_time.hpp"
#include "common/text.hpp"
#include "net/http/status.hpp"
#include "net/http/system_client.hpp"

namespace tovra {
namespace {

std::string basic_user(const Account& account) {
  return is_blank(account.incoming.username) ? account.email : account.incoming.username;
}

std::string not_caldav_text(std::string_view url) {
  return std::string(url) +
         " doesn't accept CalDAV requests. If that address is a published calendar feed, set this account's "
         "calendar type to \"ICS feed\" in Settings → Accounts → Calendar.";
}

}  // namespace

// The time range sits inside the VEVENT filter, so the server is asked to match events alone, not
// tasks or other components.
std::string caldav_query_body(std::int64_t from, std::int64_t to) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n"
         "<C:calendar-query xmlns:D=\"DAV:\" xmlns:C=\"urn:ietf:params:xml:ns:caldav\">\n"
         "  <D:prop><C:calendar-data/></D:prop>\n"
         "  <C:filter>\n"
         "    <C:comp-filter name=\"VCALENDAR\">\n"
         "      <C:comp-filter name=\"VEVENT\">\n"
         "        <C:time-range start=\"" +
         ical_utc_time(from) + "\" end=\"" + ical_utc_time(to) +
         "\"/>\n"
         "      </C:comp-filter>\n"
         "    </C:comp-filter>\n"
         "  </C:filter>\n"
         "</C:calendar-query>";
}

// The credential has to match account.auth_kind, a token for OAuth and a password otherwise;
// calendar_access_token chooses by the same field.
Result<std::vector<Event>> fetch_caldav_events(const Account& account, const std::string& credential,
                                               std::int64_t from, std::int64_t to, const http::ClientBuilder& base) {
  const std::string url(trim(account.calendar.url));
  if (url.empty()) return fail("this account has no calendar URL set");
  auto client = http::http_client(base);
  if (!client) return std::move(client).take_error();

  http::Request request;
  request.method = "REPORT";
  request.url = url;
  request.headers = {{"Depth", "1"}, {"Content-Type", "application/xml; charset=utf-8"}};
  request.body = caldav_query_body(from, to);
  // A signed-in account (Google's CalDAV) presents its calendar token; others
  // their password.
  if (account.auth_kind == AuthKind::oauth) {
    request.bearer_token = credential;
  } else {
    request.basic_auth = http::BasicAuth{basic_user(account), credential};
  }
  auto response = http::whole_reply(client->send(request), "could not reach the calendar server", "the calendar server");
  if (!response) return std::move(response).take_error();

  // Has to come before the success check, which would report these statuses as a refusal. The feed
  // request carries no credential and isn't given from and to, so its events may lie outside the
  // window. If it fails too, its own error gives way to the hint about the calendar type.
  if (response->status == 405 || response->status == 501) {
    auto feed = fetch_ics_feed(account, base);
    if (!feed) return fail(not_caldav_text(url));
    return feed;
  }
  if (!response->success()) {
    return fail("the calendar server refused the request (" + http::status_text(response->status) + ")");
  }
  // The raw bytes: the answer says its own encoding.
  auto calendars = calendar_data_texts(response->body);
  // A readable answer without calendars passes this check and gives an empty list.
  if (!calendars) return std::move(calendars).take_error();
  std::vector<Event> events;
  for (const std::string& text : calendars.value()) {
    for (Event& event : parse_ics(text, account)) events.push_back(std::move(event));
  }
  return events;
}

}  // namespace tovra
