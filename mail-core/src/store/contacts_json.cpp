/*
 * Turns the address book into JSON and back. Both directions use the field table in
 * contacts_json.hpp, so a field added there is written and read alike. Stored bytes come in
 * through parse_contacts_bytes, which gives deserialize_book as the reader of the book's text.
 */
#include "store/contacts_json.hpp"

#include "store/seal.hpp"

namespace tovra {

using json::ObjectReader;
using json::Value;

Value serialize_contact(const Contact& contact) { return json::write_record(contact); }

namespace {
// The book's one key.
constexpr std::string_view kBookKey = "contacts";
}  // namespace

Value serialize_book(const std::vector<Contact>& contacts) {
  Value v = Value::object();
  // Written under the same key that deserialize_book looks up; changing the key would orphan
  // existing books.
  v[std::string(kBookKey)] = json::Codec<std::vector<Contact>>::write(contacts);
  return v;
}

Contact read_contact(const ObjectReader& reader) { return json::read_record<Contact>(reader); }

Result<std::vector<Contact>> deserialize_book(std::string_view text) {
  return json::read_document<std::vector<Contact>>(text, [](const Value& root) {
    return ObjectReader(root, "").list(
        kBookKey, [](const Value& v, const std::string& path) { return read_contact(ObjectReader(v, path)); });
  });
}

Result<std::vector<Contact>> parse_contacts_bytes(std::string_view bytes) {
  return read_sealed_or_plain<std::vector<Contact>>(bytes, "contacts", deserialize_book);
}

}  // namespace tovra
