#pragma once
// JSON forms of the archive index. Writers emit every key in the record's
// order; readers follow common/json.hpp, with the defaults of a missing key
// given beside each reader.

#include <string>
#include <string_view>

#include "common/json.hpp"
#include "common/result.hpp"
#include "message/archive/archive_index.hpp"

namespace tovra {

json::Value serialize_archive_entry(const ArchiveEntry& entry);
json::Value serialize_index(const Index& index);

// "index.json" as stored: two-space indentation, no line break at the end.
std::string index_to_pretty_json(const Index& index);

// Reads one element of `messages`; throws json::ReadError. `file` and `date`
// are required.
ArchiveEntry deserialize_archive_entry(const json::Value& value, const std::string& path);

// The whole index text. `app`, `format`, `created_at`, `year`, `count` and
// `total_bytes` are required; `app` and `format` are not checked further.
Result<Index> deserialize_index(std::string_view text);

}  // namespace tovra
