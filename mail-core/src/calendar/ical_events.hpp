#pragma once
// Events read from iCalendar text: a downloaded feed, or the calendar texts
// of a CalDAV answer.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "calendar/event.hpp"
#include "calendar/ical_parser.hpp"
#include "store/records.hpp"

namespace tovra {

// Every VEVENT directly inside a VCALENDAR, in order, as an event of account
// (its id, name and color). Never fails: unreadable text gives no events, and
// a VEVENT without a usable DTSTART is skipped. Recurrence is not expanded.
std::vector<Event> parse_ics(std::string_view text, const Account& account);

// One VEVENT as an event of account; nothing without a usable DTSTART.
std::optional<Event> event_from_vevent(const Account& account, const IcalComponent& vevent);

// The events of several iCalendar texts (the calendar objects of one CalDAV
// answer) in order, one text parsed at a time.
class FeedEventCursor {
 public:
  FeedEventCursor(std::vector<std::string> texts, Account account);

 private:
  friend std::optional<Event> next_feed_event(FeedEventCursor& cursor);

  std::vector<std::string> texts_;
  Account account_;
  std::size_t next_text_ = 0;
  std::vector<Event> current_;
  std::size_t next_event_ = 0;
};

// The next event, or nothing after the last event of the last text.
std::optional<Event> next_feed_event(FeedEventCursor& cursor);

}  // namespace tovra
