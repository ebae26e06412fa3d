#pragma once
// JSON forms of MessageContact: an object with `name` then `address`. Readers
// also take the two-element array form [name, address]; errors name the record
// as "struct Contact", the way every record reader words them.

#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"
#include "common/json_fields.hpp"
#include "common/result.hpp"
#include "message/contact.hpp"

namespace tovra {
// [name, address]: exactly two texts; throws json::ReadError.
MessageContact read_contact_pair(const json::Value& value, const std::string& path);
}  // namespace tovra

namespace tovra::json {
template <> struct Fields<MessageContact> {
  static constexpr auto fields =
      std::tuple{field("name", &MessageContact::name), required("address", &MessageContact::address)};
};
// The object of the table or the pair form; anything else is refused as
// "struct Contact" whichever family of records holds it.
template <> struct Codec<MessageContact> {
  static MessageContact read(const Value& value, const std::string& path, const Wording& wording) {
    if (value.is_array()) return read_contact_pair(value, path);
    if (!value.is_object()) {
      throw_at(path, "invalid type: " + describe_type(value) + ", expected struct Contact");
    }
    return read_record<MessageContact>(ObjectReader(value, path), wording);
  }
  static Value write(const MessageContact& contact) { return write_record(contact); }
  static void append(std::string& out, const MessageContact& contact) { append_record(out, contact); }
};
}  // namespace tovra::json

namespace tovra {

// The object {"name":…,"address":…}; written compactly with json::compact
// (envelope rows, command results) or pretty inside a pretty document (the
// year archive index) — the keys and their order are the same either way.
json::Value serialize_message_contact(const MessageContact& contact);
json::Value serialize_message_contacts(const std::vector<MessageContact>& contacts);

// serialize_message_contacts as json::compact writes it, byte for byte,
// written straight to text: the cache stores one for every message.
std::string compact_message_contacts(const std::vector<MessageContact>& contacts);

// Readers of one value inside a document; they throw json::ReadError.
MessageContact read_message_contact(const json::Value& value, const std::string& path);
std::vector<MessageContact> read_message_contacts(const json::Value& value, const std::string& path);

// Readers of whole JSON texts.
Result<MessageContact> deserialize_message_contact(std::string_view text);
Result<std::vector<MessageContact>> deserialize_message_contacts(std::string_view text);

}  // namespace tovra
