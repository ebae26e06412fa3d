#pragma once
// The calendar subcommand's steps: the events of a window, read from the
// cache or fetched from each calendar account's server, and their printing.

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "calendar/access.hpp"
#include "calendar/event.hpp"
#include "commands/calendar_window.hpp"
#include "commands/commands.hpp"
#include "commands/graph_calendar.hpp"
#include "engine/state/app_state.hpp"
#include "store/records.hpp"

namespace tovra::cli {

// Where calendar requests go and where their secrets come from. Production
// code uses the defaults (Graph's real address, the system's trust, the
// OAuth module's tokens); tests substitute local servers.
struct CalendarPeers {
  GraphEndpoint graph;
  http::ClientBuilder base;       // for CalDAV and feeds
  CalendarTokenSource tokens;     // empty functions: the OAuth module's
};

struct CalendarListing {
  std::vector<Event> events;
  std::vector<std::string> problems;  // "{account name}: {failure}"
};

// The accounts whose calendars are shown: not paused, with a calendar kind.
std::vector<Account> calendar_accounts(const std::vector<Account>& accounts);

// Every stored event overlapping the window, busy copies left out, by start.
// Unreadable rows are skipped.
CliResult<std::vector<Event>> stored_events(AppState& state, const CalendarWindow& window);

// Fetches each account's events in turn. An account whose fetch succeeded
// has its stored events replaced by exactly what was fetched; one that failed
// (also part-way) keeps its stored events and adds a problem.
CalendarListing refresh_calendars(AppState& state, const std::vector<Account>& accounts,
                                  const CalendarWindow& window, const CalendarPeers& peers);

// The whole subcommand at time now, printing to out.
CliStatus run_calendar(const CommandContext& context, const CalendarCommand& command, const CalendarPeers& peers,
                       std::int64_t now, std::ostream& out);

// The text form: day headers, one row per event, then the problems.
void print_calendar_text(const CalendarListing& listing, std::ostream& out);

// The JSON form: {count, events, from, ok, problems, to}.
void print_calendar_json(const CalendarListing& listing, const CalendarWindow& window, std::ostream& out);

}  // namespace tovra::cli
