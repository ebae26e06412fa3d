#pragma once
// Envelope as JSON, keys in the record's order: account_id, folder, uid,
// message_id, subject, from, to, date, size, seen, flagged, answered, draft,
// deleted, has_attachments, preview, thread_id, bulk.

#include <string>
#include <vector>

#include "common/json.hpp"
#include "message/envelope.hpp"

namespace tovra {

// The value, for documents that hold an envelope among other things.
json::Value serialize_envelope(const Envelope& envelope);
json::Value serialize_envelopes(const std::vector<Envelope>& envelopes);

// The compact text, written directly: the same bytes as
// json::compact(serialize_envelope(…)) and json::compact(serialize_envelopes(…)),
// without building the value first (a list of messages is written on every
// page shown).
std::string envelope_json_text(const Envelope& envelope);
std::string envelopes_json_text(const std::vector<Envelope>& envelopes);

}  // namespace tovra
