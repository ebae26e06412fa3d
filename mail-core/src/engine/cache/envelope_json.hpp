#pragma once
// Envelope as JSON, keys in the record's order: account_id, folder, uid,
// message_id, subject, from, to, date, size, seen, flagged, answered, draft,
// deleted, has_attachments, preview, thread_id, bulk.

#include <vector>

#include "common/json.hpp"
#include "engine/cache/envelope.hpp"

namespace tovra {

json::Value serialize_envelope(const Envelope& envelope);
json::Value serialize_envelopes(const std::vector<Envelope>& envelopes);

}  // namespace tovra
