/*
 * Fixes the JSON shape of outbox records through one field table per struct, which the readers and
 * writers declared below share. An entry is an object with the queue metadata nested under "meta"
 * and the message beside it as "raw".
 */
#pragma once
// JSON writers and strict readers of the outbox records.

#include <string_view>

#include "common/json.hpp"
#include "common/json_fields.hpp"
#include "common/result.hpp"
#include "store/outbox_record.hpp"

namespace tovra::json {
// The strings are the keys in stored entry files, so changing one affects files already on disk,
// while a C++ member can be renamed freely. A new member of Queued needs a line here to be stored.
// The specialization must be seen before any code that reads or writes a Queued.
template <> struct Fields<Queued> {
  static constexpr auto fields = std::tuple{
      required("id", &Queued::id),
      required("account_id", &Queued::account_id),
      field("account_name", &Queued::account_name),
      field("subject", &Queued::subject),
      field("to", &Queued::to),
      required("queued_at", &Queued::queued_at),
      field("attempts", &Queued::attempts),
      field("last_error", &Queued::last_error),
      field("next_attempt_at", &Queued::next_attempt_at),
      field("stalled", &Queued::stalled),
      field("automatic", &Queued::automatic),
  };
};
template <> struct Fields<Entry> {
  static constexpr auto fields = std::tuple{required("meta", &Entry::meta), required("raw", &Entry::raw)};
};
}  // namespace tovra::json

namespace tovra {

json::Value serialize_queued(const Queued& meta);
json::Value serialize_entry(const Entry& entry);

Queued read_queued(const json::ObjectReader& reader);
Entry read_entry(const json::ObjectReader& reader);

Result<Queued> deserialize_queued(std::string_view text);
Result<Entry> deserialize_entry(std::string_view text);

// The sealed-or-plain rule with the kind word "outbox".
Result<Entry> parse_outbox_bytes(std::string_view bytes);

}  // namespace tovra
