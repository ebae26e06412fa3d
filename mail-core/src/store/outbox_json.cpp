#include "store/outbox_json.hpp"

#include <algorithm>

#include "store/seal.hpp"

namespace tovra {

using json::ObjectReader;
using json::Value;

std::int64_t retry_delay_seconds(std::uint32_t failures) {
  return std::int64_t{60} << std::min<std::uint32_t>(failures, 4);
}

void apply_send_failure(Queued& meta, std::string error, std::int64_t now) {
  // attempts stops at its largest value rather than wrapping to 0 (not stalled).
  if (meta.attempts != UINT32_MAX) ++meta.attempts;
  meta.last_error = std::move(error);
  meta.next_attempt_at = now + retry_delay_seconds(meta.attempts);
  meta.stalled = meta.attempts >= kStallAfterFailures;
}

void apply_reset(Queued& meta, std::int64_t now) {
  meta.attempts = 0;
  meta.stalled = false;
  meta.last_error.clear();
  meta.next_attempt_at = now;
}

Value serialize_queued(const Queued& q) {
  Value v = Value::object();
  v["id"] = q.id;
  v["account_id"] = q.account_id;
  v["account_name"] = q.account_name;
  v["subject"] = q.subject;
  v["to"] = q.to;
  v["queued_at"] = q.queued_at;
  v["attempts"] = q.attempts;
  v["last_error"] = q.last_error;
  v["next_attempt_at"] = q.next_attempt_at;
  v["stalled"] = q.stalled;
  v["automatic"] = q.automatic;
  return v;
}

Value serialize_entry(const Entry& entry) {
  Value v = Value::object();
  v["meta"] = serialize_queued(entry.meta);
  v["raw"] = entry.raw;
  return v;
}

Queued read_queued(const ObjectReader& r) {
  Queued q;
  q.id = r.required_text("id");
  q.account_id = r.required_text("account_id");
  q.account_name = r.text("account_name", "");
  q.subject = r.text("subject", "");
  q.to = r.text_list("to");
  q.queued_at = r.required_integer<std::int64_t>("queued_at");
  q.attempts = r.integer<std::uint32_t>("attempts", 0);
  q.last_error = r.text("last_error", "");
  q.next_attempt_at = r.integer<std::int64_t>("next_attempt_at", 0);
  q.stalled = r.boolean("stalled", false);
  q.automatic = r.boolean("automatic", false);
  return q;
}

Entry read_entry(const ObjectReader& r) {
  Entry entry;
  entry.meta = read_queued(r.required_object("meta"));
  entry.raw = r.required_text("raw");
  return entry;
}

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
