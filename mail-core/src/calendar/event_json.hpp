#pragma once
// The JSON text of an Event: all 17 keys in order, compact. It is what the
// cache's events table stores and what the front end and the command line get.

#include <string>
#include <string_view>

#include "calendar/event.hpp"
#include "common/json.hpp"
#include "common/json_fields.hpp"
#include "common/result.hpp"

namespace tovra::json {
template <> struct Fields<Event> {
  static constexpr auto fields = std::tuple{
      required("uid", &Event::uid),
      required("account_id", &Event::account_id),
      field("color", &Event::color),
      field("account_name", &Event::account_name),
      required("title", &Event::title),
      field("description", &Event::description),
      field("location", &Event::location),
      required("starts_at", &Event::starts_at),
      required("ends_at", &Event::ends_at),
      field("all_day", &Event::all_day),
      field("organizer", &Event::organizer),
      field("attendees", &Event::attendees),
      field("status", &Event::status),
      field("join_url", &Event::join_url),
      field("from_invitation", &Event::from_invitation),
      field("mirrored", &Event::mirrored),
      field("source_account", &Event::source_account),
  };
};
}  // namespace tovra::json

namespace tovra {

json::Value serialize_event_value(const Event& event);
std::string serialize_event(const Event& event);

// uid, account_id, title, starts_at and ends_at are required; the other keys
// take their defaults. Strict as every stored record (common/json.hpp).
Event read_event(const json::ObjectReader& reader);
Result<Event> deserialize_event(std::string_view text);

}  // namespace tovra
