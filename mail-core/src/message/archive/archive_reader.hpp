#pragma once
// Reading a year archive back: its index and the raw bytes of one message.
// Every call opens the file anew and closes it before returning; nothing is
// cached and nothing is written.

#include <cstddef>
#include <filesystem>
#include <string>

#include "common/result.hpp"
#include "message/archive/archive_index.hpp"
#include "message/archive/zip_reader.hpp"

namespace tovra {

// What one entry of a year archive may hold when it is read whole. A message
// larger than the largest one the mail readers accept (128 MiB) was never
// written by us; an index of that size lists some hundreds of thousands.
inline constexpr std::size_t kMaxArchiveIndexBytes = std::size_t{128} << 20;
inline constexpr std::size_t kMaxArchivedMessageBytes = std::size_t{128} << 20;

// Errors: the opening texts of ZipArchive::open; "{path} has no index.json —
// is it a Tovra Email archive?"; a read, checksum or UTF-8 error alone; "the
// archive index is damaged: {}" with the JSON reader's description.
Result<Index> read_archive_index(const std::filesystem::path& path);

// The raw message bytes of the entry named `file` (possibly empty). Errors:
// the opening texts; "{file} is not in this archive"; a read or checksum
// error alone.
Result<std::string> read_archived_eml(const std::filesystem::path& path, const std::string& file);

// The same two readings on an archive the caller holds open, for reading many
// entries without reading the central directory each time. `path` only names
// the archive in error texts.
Result<Index> read_archive_index(const ZipArchive& archive, const std::filesystem::path& path);
Result<std::string> read_archived_eml(const ZipArchive& archive, const std::string& file);

}  // namespace tovra
