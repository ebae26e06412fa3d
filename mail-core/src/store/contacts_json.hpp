#pragma once
// JSON writers and strict readers of the address book.

#include <string_view>
#include <vector>

#include "common/json.hpp"
#include "common/json_fields.hpp"
#include "common/result.hpp"
#include "store/contact_record.hpp"

namespace tovra::json {
template <> struct Fields<Contact> {
  static constexpr auto fields = std::tuple{
      required("id", &Contact::id),
      required("name", &Contact::name),
      required("email", &Contact::email),
      field("other_emails", &Contact::other_emails),
      field("company", &Contact::company),
      field("phone", &Contact::phone),
      field("notes", &Contact::notes),
      field("favorite", &Contact::favorite),
      field("message_count", &Contact::message_count),
      field("last_seen", &Contact::last_seen),
      field("created_at", &Contact::created_at),
      field("updated_at", &Contact::updated_at),
  };
};
}  // namespace tovra::json

namespace tovra {

json::Value serialize_contact(const Contact& contact);
// The Book record: {"contacts": [...]}.
json::Value serialize_book(const std::vector<Contact>& contacts);

Contact read_contact(const json::ObjectReader& reader);
Result<std::vector<Contact>> deserialize_book(std::string_view text);

// The sealed-or-plain rule with the kind word "contacts".
Result<std::vector<Contact>> parse_contacts_bytes(std::string_view bytes);

}  // namespace tovra
