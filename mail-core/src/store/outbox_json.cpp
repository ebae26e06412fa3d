/*
 * Keeps the retry state of a queued message and turns outbox records to and from JSON. The
 * conversions go through the field tables in the header, and reading an entry file ends in
 * deserialize_entry once the sealed-or-plain step has handed on its text.
 */
#include "store/outbox_json.hpp"

#include <algorithm>

#include "store/seal.hpp"

namespace tovra {

using json::ObjectReader;
using json::Value;

std::int64_t retry_delay_seconds(std::uint32_t failures) {
  // The shift is capped at 4: one failure gives 120 seconds, two 240, and four or more 960.
  return std::int64_t{60} << std::min<std::uint32_t>(failures, 4);
}

void apply_send_failure(Queued& meta, std::string error, std::int64_t now) {
  // attempts stops at its largest value rather than wrapping to 0 (not stalled).
  if (meta.attempts != UINT32_MAX) ++meta.attempts;
  meta.last_error = std::move(error);
  // Uses the count already raised above, so a first failure at 1000 is next due at 1120. A stalled
  // entry gets a time as well, so stalled has to be looked at separately.
  meta.next_attempt_at = now + retry_delay_seconds(meta.attempts);
  meta.stalled = meta.attempts >= kStallAfterFailures;
}

void apply_reset(Queued& meta, std::int64_t now) {
  meta.attempts = 0;
  meta.stalled = false;
  meta.last_error.clear();
  meta.next_attempt_at = now;
}

Value serialize_queued(const Queued& meta) { return json::write_record(meta); }

Value serialize_entry(const Entry& entry) { return json::write_record(entry); }

Queued read_queued(const ObjectReader& reader) { return json::read_record<Queued>(reader); }

Entry read_entry(const ObjectReader& reader) { return json::read_record<Entry>(reader); }

Result<Queued> deserialize_queued(std::string_view text) {
  return json::read_document<Queued>(text, [](const Value& root) { return read_queued(ObjectReader(root, "")); });
}

Result<Entry> deserialize_entry(std::string_view text) {
  return json::read_document<Entry>(text, [](const Value& root) { return read_entry(ObjectReader(root, "")); });
}

Result<Entry> parse_outbox_bytes(std::string_view bytes) {
  return read_sealed_or_plain<Entry>(bytes, "outbox", deserialize_entry);
}

}  // namespace tovra
