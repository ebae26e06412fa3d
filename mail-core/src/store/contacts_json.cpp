#include "store/contacts_json.hpp"

#include "store/seal.hpp"

namespace tovra {

using json::ObjectReader;
using json::Value;

Value serialize_contact(const Contact& c) {
  Value v = Value::object();
  v["id"] = c.id;
  v["name"] = c.name;
  v["email"] = c.email;
  v["other_emails"] = c.other_emails;
  v["company"] = c.company;
  v["phone"] = c.phone;
  v["notes"] = c.notes;
  v["favorite"] = c.favorite;
  v["message_count"] = c.message_count;
  v["last_seen"] = c.last_seen;
  v["created_at"] = c.created_at;
  v["updated_at"] = c.updated_at;
  return v;
}

Value serialize_book(const std::vector<Contact>& contacts) {
  Value list = Value::array();
  for (const Contact& contact : contacts) list.push_back(serialize_contact(contact));
  Value v = Value::object();
  v["contacts"] = std::move(list);
  return v;
}

Contact read_contact(const ObjectReader& r) {
  Contact c;
  c.id = r.required_text("id");
  c.name = r.required_text("name");
  c.email = r.required_text("email");
  c.other_emails = r.text_list("other_emails");
  c.company = r.text("company", "");
  c.phone = r.text("phone", "");
  c.notes = r.text("notes", "");
  c.favorite = r.boolean("favorite", false);
  c.message_count = r.integer<std::uint32_t>("message_count", 0);
  c.last_seen = r.integer<std::int64_t>("last_seen", 0);
  c.created_at = r.integer<std::int64_t>("created_at", 0);
  c.updated_at = r.integer<std::int64_t>("updated_at", 0);
  return c;
}

Result<std::vector<Contact>> deserialize_book(std::string_view text) {
  return json::read_document<std::vector<Contact>>(text, [](const Value& root) {
    return ObjectReader(root, "").list(
        "contacts", [](const Value& v, const std::string& path) { return read_contact(ObjectReader(v, path)); });
  });
}

Result<std::vector<Contact>> parse_contacts_bytes(std::string_view bytes) {
  return read_sealed_or_plain<std::vector<Contact>>(bytes, "contacts", deserialize_book);
}

}  // namespace tovra
