#pragma once
// Envelope as JSON, keys in the record's order: account_id, folder, uid,
// message_id, subject, from, to, to_more, date, size, seen, flagged, answered, draft,
// deleted, has_attachments, preview, thread_id, bulk.

#include <string>
#include <vector>

#include "common/json.hpp"
#include "common/json_fields.hpp"
#include "message/contact_json.hpp"
#include "message/envelope.hpp"

namespace tovra::json {
template <> struct Fields<Envelope> {
  static constexpr auto fields = std::tuple{
      field("account_id", &Envelope::account_id),
      field("folder", &Envelope::folder),
      field("uid", &Envelope::uid),
      field("message_id", &Envelope::message_id),
      field("subject", &Envelope::subject),
      field("from", &Envelope::from),
      field("to", &Envelope::to),
      field("to_more", &Envelope::to_more),
      field("date", &Envelope::date),
      field("size", &Envelope::size),
      field("seen", &Envelope::seen),
      field("flagged", &Envelope::flagged),
      field("answered", &Envelope::answered),
      field("draft", &Envelope::draft),
      field("deleted", &Envelope::deleted),
      field("has_attachments", &Envelope::has_attachments),
      field("preview", &Envelope::preview),
      field("thread_id", &Envelope::thread_id),
      field("bulk", &Envelope::bulk),
  };
};
}  // namespace tovra::json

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
