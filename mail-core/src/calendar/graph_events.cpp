/*
 * Turns one Graph event object into an Event. The helpers give null or empty text for a missing
 * member or a wrong type, so the start time alone decides whether an entry is usable; the other
 * fields fall back to a default.
 */
#include "calendar/graph_events.hpp"

#include "calendar/join_url.hpp"
#include "calendar/shown_event.hpp"
#include "calendar/utc_time.hpp"
#include "common/json.hpp"
#include "common/text.hpp"
#include "sanitize/conversions.hpp"

namespace tovra {
namespace {

using json::Value;

constexpr std::int64_t kHour = 3600;

// The member of an object, or null when value is no object or lacks it.
const Value* member(const Value& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  auto it = value.find(key);
  return it == value.end() ? nullptr : &*it;
}

std::string text_at(const Value& value, std::string_view key) {
  const Value* found = member(value, key);
  return found && found->is_string() ? found->get<std::string>() : std::string();
}

std::string text_at(const Value& value, std::string_view outer, std::string_view inner) {
  const Value* found = member(value, outer);
  return found ? text_at(*found, inner) : std::string();
}

}  // namespace

std::optional<std::int64_t> parse_graph_time(std::string_view text) {
  if (text.empty()) return std::nullopt;
  // A time such as "09:30:00.0000000" is cut at the dot and becomes "09:30:00Z". For "09:30:00.5Z"
  // the cut takes the 'Z' too, and the next line puts it back.
  std::string kept(text.substr(0, text.find('.')));
  if (kept.empty() || kept.back() != 'Z') kept += 'Z';
  return parse_rfc3339_utc(kept);
}

std::optional<std::string> graph_email_address(const Value& item) {
  const Value* email = member(item, "emailAddress");
  const Value* address = email ? member(*email, "address") : nullptr;
  if (address == nullptr || !address->is_string()) return std::nullopt;
  return address->get<std::string>();
}

std::optional<Event> event_from_graph(const Value& item, const Account& account) {
  Event e;
  const Value* all_day = member(item, "isAllDay");
  e.all_day = all_day && all_day->is_boolean() && all_day->get<bool>();
  auto start = parse_graph_time(text_at(item, "start", "dateTime"));
  if (!start) return std::nullopt;
  e.starts_at = *start;
  // A missing or unreadable end gives a one-hour event: start 7200 yields end 10800. An end before
  // the start is kept as it is.
  e.ends_at = parse_graph_time(text_at(item, "end", "dateTime")).value_or(e.starts_at + kHour);
  e.location = text_at(item, "location", "displayName");
  e.description = html_to_text(text_at(item, "body", "content"));
  e.uid = text_at(item, "id");
  e.account_id = account.id;
  e.color = account.color;
  e.account_name = account.name;
  const std::string subject = text_at(item, "subject");
  e.title = subject.empty() ? "(no title)" : subject;
  const Value* organizer = member(item, "organizer");
  e.organizer = organizer ? graph_email_address(*organizer).value_or("") : "";
  if (const Value* attendees = member(item, "attendees"); attendees && attendees->is_array()) {
    for (const Value& attendee : *attendees) {
      // Attendees without an address string are left out, so the list can be shorter than Graph's.
      if (auto address = graph_email_address(attendee)) e.attendees.push_back(std::move(*address));
    }
  }
  e.status = ascii_lower(text_at(item, "showAs"));
  const std::string join = text_at(item, "onlineMeeting", "joinUrl");
  // Needs location and description filled in above; Graph's own join link wins, and searching the
  // texts is the fallback.
  e.join_url = join.empty() ? find_join_url(e.location, e.description) : join;
  // Stays last, so the join link search reads the texts before this call can change them.
  bound_event_texts(e);
  return e;
}

}  // namespace tovra
