/*
 * Downloads a published calendar with a plain GET and hands its text to parse_ics. The request
 * carries no credential; fetch_caldav_events takes the same path when a server turns down REPORT.
 */
#include "calendar/feed.hpp"

#include "calendar/ical_events.hpp"
#include "common/text.hpp"
#include "net/http/status.hpp"
#include "net/http/system_client.hpp"

namespace tovra {
namespace {

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  // The search resumes after the inserted text, so a replacement that contains the searched string
  // can't loop forever. The searched string must not be empty.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

}  // namespace

Result<std::vector<Event>> fetch_ics_feed(const Account& account, const http::ClientBuilder& base) {
  std::string url(trim(account.calendar.url));
  if (url.empty()) return std::vector<Event>{};
  url = replace_all(std::move(url), "webcal://", "https://");

  auto client = http::http_client(base);
  if (!client) return std::move(client).take_error();
  auto response =
      http::whole_reply(client->send({.method = "GET", .url = url}), "could not fetch the calendar feed", "the calendar feed");
  if (!response) return std::move(response).take_error();
  if (!response->success()) {
    return fail("the calendar feed refused the request (" + http::status_text(response->status) + ")");
  }
  const std::string text = response->text();
  // A web page sent with a success status, such as a sign-in form, stops here instead of passing
  // for an empty calendar.
  if (text.find("BEGIN:VCALENDAR") == std::string::npos) return fail("that address didn't return a calendar feed");
  return parse_ics(text, account);
}

}  // namespace tovra
