#pragma once
// Downloading an account's iCalendar feed (a calendar of kind ics).

#include <vector>

#include "calendar/event.hpp"
#include "common/result.hpp"
#include "net/http/client.hpp"
#include "store/records.hpp"

namespace tovra {

// GETs the account's calendar url (trimmed; "webcal://" read as "https://")
// with the calendar client and reads its events. A blank url gives no events
// and sends nothing. `base` is where tests add trust in their private CA;
// everyone else passes nothing.
Result<std::vector<Event>> fetch_ics_feed(const Account& account,
                                          const http::ClientBuilder& base = http::ClientBuilder());

}  // namespace tovra
