/*
 * Selects the accounts that have a calendar to read and passes a fetch to the reader for the
 * account's calendar kind. Graph has its own peer, while CalDAV and feeds share the base one.
 */
#include "calendar/sources.hpp"

#include "calendar/caldav.hpp"
#include "calendar/feed.hpp"

namespace tovra {

std::vector<Account> calendar_accounts(const std::vector<Account>& accounts) {
  std::vector<Account> out;
  for (const Account& account : accounts) {
    if (!account.paused && account.calendar.kind != CalendarKind::none) out.push_back(account);
  }
  return out;
}

Result<std::vector<Event>> fetch_account_events(const Account& account, const std::string& credential,
                                                std::int64_t from, std::int64_t to, const CalendarPeers& peers) {
  switch (account.calendar.kind) {
    case CalendarKind::caldav:
      return fetch_caldav_events(account, credential, from, to, peers.base);
    case CalendarKind::graph:
      return fetch_graph_events(account, credential, from, to, peers.graph);
    case CalendarKind::ics:
      // A feed is fetched without the credential or the time range.
      return fetch_ics_feed(account, peers.base);
    case CalendarKind::none:
      break;
  }
  // An account without a calendar gives an empty list, not an error.
  return std::vector<Event>{};
}

}  // namespace tovra
