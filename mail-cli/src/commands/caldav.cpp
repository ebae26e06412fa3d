/*
 * Fetches an account's calendar events over CalDAV. The time range is written into a REPORT body
 * and sent with Basic authentication; the answer is searched for calendar texts, and parse_ics
 * turns each into events. A server that rejects the method is tried once more as a plain feed. The
 * range is applied by the query alone: events are not checked against it here afterwards.
 */
#include "commands/caldav.hpp"

#include "calendar/feed.hpp"
#include "calendar/ical_events.hpp"
#include "calendar/utc_time.hpp"
#include "common/text.hpp"
#include "net/http/status.hpp"
#include "net/http/system_client.hpp"

namespace tovra::cli {
namespace {

// The search resumes after the inserted text, so a replacement is not itself replaced. from must
// not be empty: it would match at each position and the loop would not end.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// Each entity over the whole text in turn, "&amp;" last, as the answer's
// escaping was applied.
std::string decode_entities(std::string text) {
  replace_all(text, "&lt;", "<");
  replace_all(text, "&gt;", ">");
  replace_all(text, "&quot;", "\"");
  replace_all(text, "&#39;", "'");
  // Decoded earlier, this would undo escaping twice: "&amp;lt;" stands for the text "&lt;", but
  // would end up as "<".
  replace_all(text, "&amp;", "&");
  return text;
}

// The incoming user name is used as stored, untrimmed, unless it is wholly blank.
std::string basic_user(const Account& account) {
  return is_blank(account.incoming.username) ? account.email : account.incoming.username;
}

std::string not_caldav_text(std::string_view url) {
  return std::string(url) +
         " doesn't accept CalDAV requests. If that address is a published calendar feed, set this account's "
         "calendar type to \"ICS feed\" in Settings → Accounts → Calendar.";
}

}  // namespace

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

std::vector<std::string> calendar_data_texts(std::string_view multistatus) {
  std::vector<std::string> texts;
  std::size_t at = 0;
  for (;;) {
    const std::size_t element = multistatus.find("calendar-data", at);
    if (element == std::string_view::npos) break;
    const std::size_t open_end = multistatus.find('>', element);
    if (open_end == std::string_view::npos) break;
    const std::size_t close = multistatus.find("</", open_end + 1);
    if (close == std::string_view::npos) break;
    std::string content = decode_entities(std::string(multistatus.substr(open_end + 1, close - open_end - 1)));
    // The name also matches in an element's closing tag, since the search resumes just past its
    // "</". What follows that tag is then taken as content, and this check drops it because it
    // holds no calendar.
    if (content.find("BEGIN:VCALENDAR") != std::string::npos) texts.push_back(std::move(content));
    at = close + 2;
  }
  return texts;
}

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
  request.basic_auth = http::BasicAuth{basic_user(account), credential};
  auto response = client->send(request);
  if (!response) return fail("could not reach the calendar server: " + response.error());

  // These statuses mean the method is not allowed or not implemented, so the address may still
  // serve a feed. If the feed fails too, its own error gives way to advice about the calendar type
  // setting.
  if (response->status == 405 || response->status == 501) {
    auto feed = fetch_ics_feed(account, base);
    if (!feed) return fail(not_caldav_text(url));
    return feed;
  }
  if (!response->success()) {
    return fail("the calendar server refused the request (" + http::status_text(response->status) + ")");
  }
  std::vector<Event> events;
  // One answer can hold many calendar texts, each with several events; they are joined in answer
  // order, and none found gives an empty list, not an error.
  for (const std::string& text : calendar_data_texts(response->text())) {
    for (Event& event : parse_ics(text, account)) events.push_back(std::move(event));
  }
  return events;
}

}  // namespace tovra::cli
