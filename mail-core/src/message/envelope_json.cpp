#include "message/envelope_json.hpp"

#include "common/json_text.hpp"
#include "message/contact_json.hpp"

namespace tovra {
namespace {

void append_contact(std::string& out, const MessageContact& contact) {
  out += "{\"name\":";
  json::append_string(out, contact.name);
  out += ",\"address\":";
  json::append_string(out, contact.address);
  out += '}';
}

void append_envelope(std::string& out, const Envelope& e) {
  out += "{\"account_id\":";
  json::append_string(out, e.account_id);
  out += ",\"folder\":";
  json::append_string(out, e.folder);
  out += ",\"uid\":";
  json::append_unsigned(out, e.uid);
  out += ",\"message_id\":";
  json::append_string(out, e.message_id);
  out += ",\"subject\":";
  json::append_string(out, e.subject);
  out += ",\"from\":";
  append_contact(out, e.from);
  out += ",\"to\":[";
  for (std::size_t i = 0; i < e.to.size(); ++i) {
    if (i > 0) out += ',';
    append_contact(out, e.to[i]);
  }
  out += "],\"date\":";
  json::append_integer(out, e.date);
  out += ",\"size\":";
  json::append_unsigned(out, e.size);
  out += ",\"seen\":";
  json::append_boolean(out, e.seen);
  out += ",\"flagged\":";
  json::append_boolean(out, e.flagged);
  out += ",\"answered\":";
  json::append_boolean(out, e.answered);
  out += ",\"draft\":";
  json::append_boolean(out, e.draft);
  out += ",\"deleted\":";
  json::append_boolean(out, e.deleted);
  out += ",\"has_attachments\":";
  json::append_boolean(out, e.has_attachments);
  out += ",\"preview\":";
  json::append_string(out, e.preview);
  out += ",\"thread_id\":";
  json::append_string(out, e.thread_id);
  out += ",\"bulk\":";
  json::append_boolean(out, e.bulk);
  out += '}';
}

// Room for one envelope's text when nothing needs escaping, so the string
// grows once for a whole list.
std::size_t expected_size(const Envelope& e) {
  constexpr std::size_t kKeysAndValues = 330;
  std::size_t size = kKeysAndValues + e.account_id.size() + e.folder.size() + e.message_id.size() +
                     e.subject.size() + e.from.name.size() + e.from.address.size() + e.preview.size() +
                     e.thread_id.size();
  for (const auto& contact : e.to) size += 30 + contact.name.size() + contact.address.size();
  return size;
}

}  // namespace

json::Value serialize_envelope(const Envelope& e) {
  json::Value v = json::Value::object();
  v["account_id"] = e.account_id;
  v["folder"] = e.folder;
  v["uid"] = e.uid;
  v["message_id"] = e.message_id;
  v["subject"] = e.subject;
  v["from"] = serialize_message_contact(e.from);
  v["to"] = serialize_message_contacts(e.to);
  v["date"] = e.date;
  v["size"] = e.size;
  v["seen"] = e.seen;
  v["flagged"] = e.flagged;
  v["answered"] = e.answered;
  v["draft"] = e.draft;
  v["deleted"] = e.deleted;
  v["has_attachments"] = e.has_attachments;
  v["preview"] = e.preview;
  v["thread_id"] = e.thread_id;
  v["bulk"] = e.bulk;
  return v;
}

json::Value serialize_envelopes(const std::vector<Envelope>& envelopes) {
  json::Value list = json::Value::array();
  for (const auto& e : envelopes) list.push_back(serialize_envelope(e));
  return list;
}

std::string envelope_json_text(const Envelope& envelope) {
  std::string out;
  out.reserve(expected_size(envelope));
  append_envelope(out, envelope);
  return out;
}

std::string envelopes_json_text(const std::vector<Envelope>& envelopes) {
  std::size_t size = 2;
  for (const auto& e : envelopes) size += expected_size(e) + 1;
  std::string out;
  out.reserve(size);
  out += '[';
  for (std::size_t i = 0; i < envelopes.size(); ++i) {
    if (i > 0) out += ',';
    append_envelope(out, envelopes[i]);
  }
  out += ']';
  return out;
}

}  // namespace tovra
