#include "calendar/event_json.hpp"

namespace tovra {

using json::ObjectReader;
using json::Value;

Value serialize_event_value(const Event& e) {
  Value v = Value::object();
  v["uid"] = e.uid;
  v["account_id"] = e.account_id;
  v["color"] = e.color;
  v["account_name"] = e.account_name;
  v["title"] = e.title;
  v["description"] = e.description;
  v["location"] = e.location;
  v["starts_at"] = e.starts_at;
  v["ends_at"] = e.ends_at;
  v["all_day"] = e.all_day;
  v["organizer"] = e.organizer;
  v["attendees"] = e.attendees;
  v["status"] = e.status;
  v["join_url"] = e.join_url;
  v["from_invitation"] = e.from_invitation;
  v["mirrored"] = e.mirrored;
  v["source_account"] = e.source_account;
  return v;
}

std::string serialize_event(const Event& event) { return json::compact(serialize_event_value(event)); }

Event read_event(const ObjectReader& r) {
  Event e;
  e.uid = r.required_text("uid");
  e.account_id = r.required_text("account_id");
  e.color = r.text("color", "");
  e.account_name = r.text("account_name", "");
  e.title = r.required_text("title");
  e.description = r.text("description", "");
  e.location = r.text("location", "");
  e.starts_at = r.required_integer<std::int64_t>("starts_at");
  e.ends_at = r.required_integer<std::int64_t>("ends_at");
  e.all_day = r.boolean("all_day", false);
  e.organizer = r.text("organizer", "");
  e.attendees = r.text_list("attendees");
  e.status = r.text("status", "");
  e.join_url = r.text("join_url", "");
  e.from_invitation = r.boolean("from_invitation", false);
  e.mirrored = r.boolean("mirrored", false);
  e.source_account = r.text("source_account", "");
  return e;
}

Result<Event> deserialize_event(std::string_view text) {
  return json::read_document<Event>(text, [](const Value& root) { return read_event(ObjectReader(root, "")); });
}

}  // namespace tovra
