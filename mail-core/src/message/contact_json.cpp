/*
 * Converts contacts to and from JSON by handing each call to the contact codec, which calls back
 * into read_contact_pair for the array form. The whole-text readers start the value readers at an
 * empty path, and nested positions are added to it on the way down.
 */
#include "message/contact_json.hpp"

namespace tovra {

using json::Codec;

MessageContact read_contact_pair(const json::Value& value, const std::string& path) {
  constexpr std::string_view kExpected = "struct Contact";
  // The length is settled before any element is read, so value[0] and value[1] exist below. Three
  // elements get the "fewer elements" sentence, one or none the sentence naming the record.
  if (value.size() > 2) {
    json::throw_at(path, "invalid length " + std::to_string(value.size()) + ", expected fewer elements in array");
  }
  if (value.size() < 2) {
    json::throw_at(path, "invalid length " + std::to_string(value.size()) + ", expected " +
                             std::string(kExpected) + " with 2 elements");
  }
  // Braces evaluate left to right, so when both elements are wrong the error at index 0 is
  // reported.
  return MessageContact{json::read_text(value[0], json::index_path(path, 0)),
                        json::read_text(value[1], json::index_path(path, 1))};
}

json::Value serialize_message_contact(const MessageContact& contact) { return Codec<MessageContact>::write(contact); }

json::Value serialize_message_contacts(const std::vector<MessageContact>& contacts) {
  return Codec<std::vector<MessageContact>>::write(contacts);
}

std::string compact_message_contacts(const std::vector<MessageContact>& contacts) {
  std::string out;
  Codec<std::vector<MessageContact>>::append(out, contacts);
  return out;
}

MessageContact read_message_contact(const json::Value& value, const std::string& path) {
  // The wording affects the object form only; the pair form has fixed sentences.
  return Codec<MessageContact>::read(value, path, json::kStoredWording);
}

std::vector<MessageContact> read_message_contacts(const json::Value& value, const std::string& path) {
  return Codec<std::vector<MessageContact>>::read(value, path, json::kStoredWording);
}

Result<MessageContact> deserialize_message_contact(std::string_view text) {
  return json::read_document<MessageContact>(text,
                                             [](const json::Value& root) { return read_message_contact(root, ""); });
}

Result<std::vector<MessageContact>> deserialize_message_contacts(std::string_view text) {
  return json::read_document<std::vector<MessageContact>>(
      text, [](const json::Value& root) { return read_message_contacts(root, ""); });
}

}  // namespace tovra
