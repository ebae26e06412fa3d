#pragma once
// The calendar listing both programs show: the stored events of a window, or
// every calendar account's events fetched anew and stored, with busy copies
// across the accounts. The sources themselves are read in calendar/; this
// unit joins them with the cache's events table and the OAuth tokens.

#include <cstdint>
#include <string>
#include <vector>

#include "calendar/event.hpp"
#include "calendar/sources.hpp"
#include "common/result.hpp"
#include "engine/state/app_state.hpp"
#include "store/records.hpp"

namespace tovra {

struct CalendarListing {
  std::vector<Event> events;
  std::vector<std::string> problems;  // "{account name}: {failure}", in account order
};

struct CalendarRequest {
  std::int64_t from = 0;  // the window, Unix seconds, both bounds inclusive
  std::int64_t to = 0;
  bool refresh = false;  // fetch from the sources instead of reading the stored events
  // Fetch also when no stored event falls in the window (the desktop's
  // calendar view); the command line lists an empty window as it is.
  bool fetch_when_none_stored = false;
};

// Every stored event overlapping the window, of any account, busy copies
// left out, by start. Unreadable rows are skipped. Fails with "cache
// unavailable" or the database's text.
Result<std::vector<Event>> stored_calendar_events(AppState& state, std::int64_t from, std::int64_t to);

// Fetches each account's events in turn, in the accounts' order. An account
// whose fetch succeeded has its stored events replaced by exactly what was
// fetched (a failure to store is dropped: the events are still listed); one
// that failed, also part-way, keeps its stored events and adds a problem.
// Nothing is cut to the window and no busy copies are made.
CalendarListing refresh_calendars(AppState& state, const std::vector<Account>& accounts, std::int64_t from,
                                  std::int64_t to, const CalendarPeers& peers);

// The whole listing: the stored events, or (on refresh, or when none are
// stored and the request says so) the calendar accounts' events fetched
// anew; then the busy copies the calendar_sync setting asks for. Fails only
// when the stored events cannot be read.
Result<CalendarListing> list_calendar_events(AppState& state, const CalendarRequest& request,
                                             const CalendarPeers& peers);

}  // namespace tovra
