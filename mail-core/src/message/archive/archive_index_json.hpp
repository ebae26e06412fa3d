#pragma once
// JSON forms of the archive index, written and read from one table of fields
// per record: writers emit every key in the table's order; readers follow
// common/json.hpp, a missing optional key taking the struct's default.

#include <string>
#include <string_view>

#include "common/json.hpp"
#include "common/json_fields.hpp"
#include "common/result.hpp"
#include "message/archive/archive_index.hpp"
#include "message/contact_json.hpp"

namespace tovra::json {
template <> struct Fields<ArchiveEntry> {
  static constexpr auto fields = std::tuple{
      required("file", &ArchiveEntry::file),
      field("message_id", &ArchiveEntry::message_id),
      field("subject", &ArchiveEntry::subject),
      field("from", &ArchiveEntry::from),
      field("to", &ArchiveEntry::to),
      required("date", &ArchiveEntry::date),
      field("date_iso", &ArchiveEntry::date_iso),
      field("size", &ArchiveEntry::size),
      field("has_attachments", &ArchiveEntry::has_attachments),
      field("original_uid", &ArchiveEntry::original_uid),
  };
};
template <> struct Fields<Index> {
  static constexpr auto fields = std::tuple{
      required("app", &Index::app),
      required("format", &Index::format),
      required("created_at", &Index::created_at),
      field("created_iso", &Index::created_iso),
      field("account", &Index::account),
      field("account_email", &Index::account_email),
      field("folder", &Index::folder),
      required("year", &Index::year),
      required("count", &Index::count),
      required("total_bytes", &Index::total_bytes),
      field("messages", &Index::messages),
  };
};
}  // namespace tovra::json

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
