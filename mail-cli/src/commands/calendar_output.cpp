// Printing the calendar listing as day-grouped text or as JSON.

#include <ctime>
#include <ostream>

#include "calendar/event_json.hpp"
#include "commands/calendar.hpp"
#include "common/text.hpp"
#include "output.hpp"
#include "text_format.hpp"

namespace tovra::cli {
namespace {

// Gives an empty string for a time outside the shown range, for one localtime_r cannot convert,
// and for a result that does not fit the buffer, where strftime returns 0.
std::string local_text(std::int64_t seconds, const char* format) {
  if (seconds < kEarliestShownTime || seconds > kLatestShownTime) return {};
  const auto t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  if (localtime_r(&t, &tm) == nullptr) return {};
  char buffer[96];
  const std::size_t n = std::strftime(buffer, sizeof buffer, format, &tm);
  return std::string(buffer, n);
}

// The text starts after 24 columns: 2 blanks, 8 for the time, 1, 12 for the account, 1. "all day"
// takes 7 of the 8.
std::string event_row(std::string_view time, std::string_view account, std::string_view text) {
  return "  " + pad_right(time, 8) + " " + pad_right(account, 12) + " " + std::string(text);
}

void print_problem(const std::string& problem, std::ostream& out) {
  print_line("(couldn't reach " + problem + ")", out);
}

}  // namespace

void print_calendar_text(const CalendarListing& listing, std::ostream& out) {
  if (listing.events.empty()) {
    print_line("Nothing scheduled.", out);
    for (const std::string& problem : listing.problems) print_problem(problem, out);
    return;
  }
  // Headers are printed when the day's text changes from the previous event, so events of one day
  // must stand together or its header would repeat.
  std::string last_day;
  for (const Event& event : listing.events) {
    std::string day = local_text(event.starts_at, "%A %-d %B");
    if (day != last_day) {
      out << '\n';
      print_line(day, out);
      last_day = std::move(day);
    }
    const std::string time = event.all_day ? "all day" : local_text(event.starts_at, "%H:%M");
    print_line(event_row(time, truncate_to_width(event.account_name, 12), event.title), out);
    // Empty time and account are still padded, which puts the link right under the title.
    if (!event.join_url.empty()) print_line(event_row("", "", event.join_url), out);
  }
  for (const std::string& problem : listing.problems) {
    out << '\n';
    print_problem(problem, out);
  }
}

// Problems do not change ok: it stays true, and a reader must look at the problems array to learn
// that a source is lacking.
void print_calendar_json(const CalendarListing& listing, const CalendarWindow& window, std::ostream& out) {
  JsonValue events = JsonValue::array();
  for (const Event& event : listing.events) events.push_back(JsonValue(serialize_event_value(event)));
  print_json(JsonValue{{"count", listing.events.size()},
                       {"events", std::move(events)},
                       {"from", format_local_datetime(window.from)},
                       {"ok", true},
                       {"problems", listing.problems},
                       {"to", format_local_datetime(window.to)}},
             out);
}

}  // namespace tovra::cli
