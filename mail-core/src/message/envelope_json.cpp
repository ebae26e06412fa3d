/*
 * Writes envelopes as JSON, either as a value or straight to text, both from the same field table.
 * The text writers reserve an estimated size first; escaping can exceed it, and the string then
 * simply grows.
 */
#include "message/envelope_json.hpp"

namespace tovra {
namespace {

// Room for one envelope's text when nothing needs escaping, so the string
// grows once for a whole list.
std::size_t expected_size(const Envelope& e) {
  constexpr std::size_t kKeysAndValues = 330;
  std::size_t size = kKeysAndValues + e.account_id.size() + e.folder.size() + e.message_id.size() +
                     e.subject.size() + e.from.name.size() + e.from.address.size() + e.preview.size() +
                     e.thread_id.size();
  // An empty contact, {"name":"","address":""}, and its comma take 25 bytes, so 30 covers them.
  for (const auto& contact : e.to) size += 30 + contact.name.size() + contact.address.size();
  return size;
}

}  // namespace

json::Value serialize_envelope(const Envelope& envelope) { return json::write_record(envelope); }

json::Value serialize_envelopes(const std::vector<Envelope>& envelopes) {
  return json::Codec<std::vector<Envelope>>::write(envelopes);
}

std::string envelope_json_text(const Envelope& envelope) {
  std::string out;
  out.reserve(expected_size(envelope));
  json::append_record(out, envelope);
  return out;
}

std::string envelopes_json_text(const std::vector<Envelope>& envelopes) {
  // Two bytes for the brackets, then one per envelope for a comma, which is one more than a
  // non-empty list needs.
  std::size_t size = 2;
  for (const auto& e : envelopes) size += expected_size(e) + 1;
  std::string out;
  out.reserve(size);
  json::Codec<std::vector<Envelope>>::append(out, envelopes);
  return out;
}

}  // namespace tovra
