#include "message/contact_json.hpp"

#include "common/json_text.hpp"

namespace tovra {
namespace {

constexpr std::string_view kExpected = "struct Contact";

// [name, address]: exactly two texts.
MessageContact read_pair(const json::Value& value, const std::string& path) {
  if (value.size() > 2) {
    json::throw_at(path, "invalid length " + std::to_string(value.size()) + ", expected fewer elements in array");
  }
  if (value.size() < 2) {
    json::throw_at(path, "invalid length " + std::to_string(value.size()) + ", expected " +
                             std::string(kExpected) + " with 2 elements");
  }
  return MessageContact{json::read_text(value[0], json::index_path(path, 0)),
                        json::read_text(value[1], json::index_path(path, 1))};
}

}  // namespace

json::Value serialize_message_contact(const MessageContact& contact) {
  json::Value v = json::Value::object();
  v["name"] = contact.name;
  v["address"] = contact.address;
  return v;
}

json::Value serialize_message_contacts(const std::vector<MessageContact>& contacts) {
  json::Value list = json::Value::array();
  for (const auto& contact : contacts) list.push_back(serialize_message_contact(contact));
  return list;
}

std::string compact_message_contacts(const std::vector<MessageContact>& contacts) {
  std::string out = "[";
  for (const MessageContact& contact : contacts) {
    if (out.size() > 1) out += ',';
    out += "{\"name\":";
    json::append_string(out, contact.name);
    out += ",\"address\":";
    json::append_string(out, contact.address);
    out += '}';
  }
  out += ']';
  return out;
}

MessageContact read_message_contact(const json::Value& value, const std::string& path) {
  if (value.is_array()) return read_pair(value, path);
  if (!value.is_object()) {
    json::throw_at(path, "invalid type: " + json::describe_type(value) + ", expected " + std::string(kExpected));
  }
  json::ObjectReader r(value, path);
  MessageContact contact;
  contact.name = r.text("name", "");
  contact.address = r.required_text("address");
  return contact;
}

std::vector<MessageContact> read_message_contacts(const json::Value& value, const std::string& path) {
  if (!value.is_array()) {
    json::throw_at(path, "invalid type: " + json::describe_type(value) + ", expected a list");
  }
  std::vector<MessageContact> out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    out.push_back(read_message_contact(value[i], json::index_path(path, i)));
  }
  return out;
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
