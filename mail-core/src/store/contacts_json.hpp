#pragma once
// JSON writers and strict readers of the address book.

#include <string_view>
#include <vector>

#include "common/json.hpp"
#include "common/result.hpp"
#include "store/contact_record.hpp"

namespace tovra {

json::Value serialize_contact(const Contact& contact);
// The Book record: {"contacts": [...]}.
json::Value serialize_book(const std::vector<Contact>& contacts);

Contact read_contact(const json::ObjectReader& reader);
Result<std::vector<Contact>> deserialize_book(std::string_view text);

// The sealed-or-plain rule with the kind word "contacts".
Result<std::vector<Contact>> parse_contacts_bytes(std::string_view bytes);

}  // namespace tovra
