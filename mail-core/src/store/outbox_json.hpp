#pragma once
// JSON writers and strict readers of the outbox records.

#include <string_view>

#include "common/json.hpp"
#include "common/result.hpp"
#include "store/outbox_record.hpp"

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
