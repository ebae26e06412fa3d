#pragma once
// An account's calendar source, whichever kind it is: Microsoft Graph, a
// CalDAV calendar or an iCalendar feed.

#include <cstdint>
#include <string>
#include <vector>

#include "calendar/access.hpp"
#include "calendar/event.hpp"
#include "calendar/graph_calendar.hpp"
#include "common/result.hpp"
#include "net/http/client.hpp"
#include "store/records.hpp"

namespace tovra {

// Where calendar requests go and where their secrets come from. Production
// code uses the defaults (Graph's real address, the system's trust, the
// OAuth module's tokens); tests substitute local servers.
struct CalendarPeers {
  GraphEndpoint graph;
  http::ClientBuilder base;    // for CalDAV and feeds
  CalendarTokenSource tokens;  // empty functions: the OAuth module's
};

// The accounts whose calendars are shown: not paused, with a calendar kind,
// in the order given.
std::vector<Account> calendar_accounts(const std::vector<Account>& accounts);

// The events of the account's calendar source in [from, to] (a feed gives
// all of its events), with the credential calendar_access_token gave. An
// account without a calendar gives none.
Result<std::vector<Event>> fetch_account_events(const Account& account, const std::string& credential,
                                                std::int64_t from, std::int64_t to, const CalendarPeers& peers);

}  // namespace tovra
