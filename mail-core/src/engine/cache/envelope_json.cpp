/*
 * Turns cached envelopes into JSON objects and lists of them, with the sender and recipients
 * delegated to the contact serializer. Every key is written even when its value is empty or false,
 * so a reader need not handle absent keys. The assignments follow the key order promised in the
 * header.
 */
#include "engine/cache/envelope_json.hpp"

#include "message/contact_json.hpp"

namespace tovra {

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

}  // namespace tovra
