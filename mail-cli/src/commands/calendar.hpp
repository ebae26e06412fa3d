#pragma once
// The calendar subcommand: the core's calendar listing for a window of days,
// printed as text or JSON.

#include <cstdint>
#include <iosfwd>

#include "calendar/sources.hpp"
#include "commands/calendar_window.hpp"
#include "commands/commands.hpp"
#include "engine/calendar/calendar_listing.hpp"

namespace tovra::cli {

// The whole subcommand at time now, printing to out.
CliStatus run_calendar(const CommandContext& context, const CalendarCommand& command, const CalendarPeers& peers,
                       std::int64_t now, std::ostream& out);

// The text form: day headers, one row per event, then the problems.
void print_calendar_text(const CalendarListing& listing, std::ostream& out);

// The JSON form: {count, events, from, ok, problems, to}.
void print_calendar_json(const CalendarListing& listing, const CalendarWindow& window, std::ostream& out);

}  // namespace tovra::cli
