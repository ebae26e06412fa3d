/*
 * Lists calendar events for a window of days and prints them as text or JSON. One window serves
 * both the listing request and the JSON bounds. Sources that failed are part of the listing, so
 * the command still succeeds.
 */
#include "commands/calendar.hpp"

#include <ctime>
#include <iostream>

#include "commands/resolve.hpp"
#include "workspace.hpp"

namespace tovra::cli {

CliStatus run_calendar(const CommandContext& context, const CalendarCommand& command, const CalendarPeers& peers,
                       std::int64_t now, std::ostream& out) {
  auto workspace = open_workspace(context.config_dir, context.connections, context.account_patience);
  if (!workspace) return std::move(workspace).take_error();
  AppState& state = *workspace.value();

  // With now 90000, days 2 and back 1, today's midnight is 86400 and the window runs from 0 to
  // 345600.
  const CalendarWindow window = calendar_window(now, command.days, command.back);
  auto listing = list_calendar_events(state, {.from = window.from, .to = window.to, .refresh = command.refresh},
                                      peers);
  if (!listing) return failed(listing);

  if (context.json) {
    print_calendar_json(listing.value(), window, out);
  } else {
    print_calendar_text(listing.value(), out);
  }
  return {};
}

CliStatus run(const CommandContext& context, const CalendarCommand& command) {
  return run_calendar(context, command, CalendarPeers{}, static_cast<std::int64_t>(std::time(nullptr)), std::cout);
}

}  // namespace tovra::cli
