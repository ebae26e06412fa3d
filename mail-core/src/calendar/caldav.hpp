#pragma once
// The calendar-query REPORT of a CalDAV calendar: the request body and the
// request (its answer is read by caldav_answer).

#include <cstdint>
#include <string>
#include <vector>

#include "calendar/event.hpp"
#include "common/result.hpp"
#include "net/http/client.hpp"
#include "store/records.hpp"

namespace tovra {

// The calendar-query body asking for the calendar data of every event that
// touches [from, to].
std::string caldav_query_body(std::int64_t from, std::int64_t to);

// Sends the query to the account's calendar url with Basic authentication
// (the incoming user name, else the e-mail address, and the credential). A
// server that does not speak CalDAV (405, 501) is read as an iCalendar feed;
// an answer that cannot be read as a multistatus fails the fetch.
// `base` carries the trust of tests in their private CA.
Result<std::vector<Event>> fetch_caldav_events(const Account& account, const std::string& credential,
                                               std::int64_t from, std::int64_t to, const http::ClientBuilder& base);

}  // namespace tovra
