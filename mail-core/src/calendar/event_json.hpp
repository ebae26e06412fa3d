#pragma once
// The JSON text of an Event: all 17 keys in order, compact. It is what the
// cache's events table stores and what the front end and the command line get.

#include <string>
#include <string_view>

#include "calendar/event.hpp"
#include "common/json.hpp"
#include "common/result.hpp"

namespace tovra {

json::Value serialize_event_value(const Event& event);
std::string serialize_event(const Event& event);

// uid, account_id, title, starts_at and ends_at are required; the other keys
// take their defaults. Strict as every stored record (common/json.hpp).
Event read_event(const json::ObjectReader& reader);
Result<Event> deserialize_event(std::string_view text);

}  // namespace tovra
