#pragma once
// The calendar-query REPORT of a CalDAV calendar: the request body, the
// calendars read out of the server's multistatus answer, and the request.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "calendar/event.hpp"
#include "common/result.hpp"
#include "net/http/client.hpp"
#include "store/records.hpp"

namespace tovra::cli {

// The calendar-query body asking for the calendar data of every event that
// touches [from, to].
std::string caldav_query_body(std::int64_t from, std::int64_t to);

// The text of every calendar-data element that holds a calendar, entities
// decoded, in order. A plain text search: servers differ in their namespace
// prefixes, and only the element's text is needed.
std::vector<std::string> calendar_data_texts(std::string_view multistatus);

// Sends the query to the account's calendar url with Basic authentication
// (the incoming user name, else the e-mail address, and the credential). A
// server that does not speak CalDAV (405, 501) is read as an iCalendar feed.
// `base` carries the trust of tests in their private CA.
Result<std::vector<Event>> fetch_caldav_events(const Account& account, const std::string& credential,
                                               std::int64_t from, std::int64_t to, const http::ClientBuilder& base);

}  // namespace tovra::cli
