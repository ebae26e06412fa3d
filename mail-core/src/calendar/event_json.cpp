/*
 * Turns an Event into JSON and back by way of the field table in Fields<Event>, so keys are added
 * or changed there, not in these functions.
 */
#include "calendar/event_json.hpp"

namespace tovra {

using json::ObjectReader;
using json::Value;

Value serialize_event_value(const Event& event) { return json::write_record(event); }

std::string serialize_event(const Event& event) { return json::compact(serialize_event_value(event)); }

Event read_event(const ObjectReader& reader) { return json::read_record<Event>(reader); }

Result<Event> deserialize_event(std::string_view text) {
  return json::read_document<Event>(text, [](const Value& root) { return read_event(ObjectReader(root, "")); });
}

}  // namespace tovra
