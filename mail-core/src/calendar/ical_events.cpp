/*
 * Turns iCalendar text into events of one account. The text is unfolded and parsed into
 * components, and the events found are converted property by property, with a default where a
 * property other than the start is missing. The cursor runs the same conversion over a list of
 * texts and parses the next one only when the events of the current one are used up.
 */
#include "calendar/ical_events.hpp"

#include "calendar/ical_text.hpp"
#include "calendar/ical_time.hpp"
#include "calendar/join_url.hpp"
#include "calendar/shown_event.hpp"
#include "common/text.hpp"

namespace tovra {
namespace {

constexpr std::int64_t kDay = 86400;
constexpr std::int64_t kHour = 3600;

// A missing property, an unreadable value and a time without an instant all come back as nothing,
// so callers need a single check.
std::optional<IcalInstant> instant_of(const IcalComponent& vevent, std::string_view name) {
  const IcalProperty* property = vevent.property(name);
  if (property == nullptr) return std::nullopt;
  auto time = read_ical_time(*property);
  if (!time) return std::nullopt;
  return ical_time_to_unix(*time);
}

std::string value_of(const IcalComponent& vevent, std::string_view name) {
  const IcalProperty* property = vevent.property(name);
  return property ? property->value : std::string();
}

// A TEXT property as people read it, before it is shown, stored or searched.
std::string text_of(const IcalComponent& vevent, std::string_view name) {
  return unescape_ical_text(value_of(vevent, name));
}

// Only the lower-case scheme is removed, wherever it stands.
std::string without_mailto(std::string text) {
  static constexpr std::string_view kMailto = "mailto:";
  // The search resumes at the same position because the erase moves the rest of the text there:
  // "mailto:mailto:a" loses both prefixes.
  for (std::size_t at = text.find(kMailto); at != std::string::npos; at = text.find(kMailto, at)) {
    text.erase(at, kMailto.size());
  }
  return text;
}

}  // namespace

std::optional<Event> event_from_vevent(const Account& account, const IcalComponent& vevent) {
  auto start = instant_of(vevent, "DTSTART");
  if (!start) return std::nullopt;
  Event e;
  e.starts_at = start->seconds;
  e.all_day = start->all_day;
  // An unreadable DTEND counts as a missing one. An all-day event then ends 86400 seconds after
  // its start, at the next midnight UTC, and a timed one after an hour.
  if (auto end = instant_of(vevent, "DTEND")) e.ends_at = end->seconds;
  else e.ends_at = e.starts_at + (e.all_day ? kDay : kHour);
  e.description = text_of(vevent, "DESCRIPTION");
  e.location = text_of(vevent, "LOCATION");
  e.uid = value_of(vevent, "UID");
  // The placeholder stands only for a missing SUMMARY; one that is present but empty leaves the
  // title empty.
  e.title = vevent.property("SUMMARY") ? text_of(vevent, "SUMMARY") : "(no title)";
  e.organizer = without_mailto(value_of(vevent, "ORGANIZER"));
  e.status = ascii_lower(value_of(vevent, "STATUS"));
  e.account_id = account.id;
  e.account_name = account.name;
  e.color = account.color;
  e.join_url = find_join_url(e.location, e.description);
  bound_event_texts(e);
  return e;
}

std::vector<Event> parse_ics(std::string_view text, const Account& account) {
  // Some servers start their feeds with a UTF-8 byte-order mark.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  auto components = parse_ical(unfold_ical(text));
  if (!components) return {};
  std::vector<Event> events;
  for (const IcalComponent& calendar : components.value()) {
    if (calendar.name != "VCALENDAR") continue;
    for (const IcalComponent& component : calendar.components) {
      if (component.name != "VEVENT") continue;
      if (auto event = event_from_vevent(account, component)) events.push_back(std::move(*event));
    }
  }
  return events;
}

FeedEventCursor::FeedEventCursor(std::vector<std::string> texts, Account account)
    : texts_(std::move(texts)), account_(std::move(account)) {}

std::optional<Event> next_feed_event(FeedEventCursor& cursor) {
  // A loop, because a text may yield no events and the next one must then be tried. Both indexes
  // start at 0 with current_ empty, so the first call parses the first text.
  while (cursor.next_event_ >= cursor.current_.size()) {
    if (cursor.next_text_ >= cursor.texts_.size()) return std::nullopt;
    cursor.current_ = parse_ics(cursor.texts_[cursor.next_text_++], cursor.account_);
    cursor.next_event_ = 0;
  }
  // The moved-out event stays in current_ as a husk, but the index has passed it, so it is not
  // handed out again.
  return std::move(cursor.current_[cursor.next_event_++]);
}

}  // namespace tovra
