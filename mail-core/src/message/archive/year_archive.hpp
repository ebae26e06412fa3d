#pragma once
// Writing a year archive: one zip holding every message of one folder of one
// account for one calendar year, each as a message file, then "index.json"
// and "README.txt". The archive is written under a temporary name, read back
// whole, and only then given its final name, so that a caller may delete the
// archived mail from the server once this succeeds. Messages are streamed:
// each one's bytes are loaded only while its entry is written, so a year of
// mail never has to be in memory at once.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "message/archive/archive_index.hpp"
#include "message/envelope.hpp"

namespace tovra {

// One message to archive: its summary as the folder listed it (uid,
// message_id, subject, from, to, date, size and has_attachments are kept in
// the index) and its raw RFC 5322 bytes exactly as fetched.
struct ArchiveMessage {
  Envelope envelope;
  std::string raw;
};

// Loads the raw RFC 5322 bytes of the message at `index` (counted from 0, in
// the order of the envelopes), exactly as fetched, or says in one sentence
// why it cannot.
using MessageSource = std::function<Result<std::string>(std::size_t index)>;

// The subject made safe for an entry name: letters and digits of any script,
// spaces and "-" stay, everything else becomes "_"; spaces collapsed, at most
// 60 characters, trimmed. Empty when nothing is left.
std::string message_slug(std::string_view subject);

// "messages/{number:05}-{UTC date or undated}[-{slug}].eml".
std::string message_entry_name(std::uint64_t number, std::int64_t date, std::string_view subject);

// The final path with its extension replaced by "zip.part".
std::filesystem::path archive_temporary_path(const std::filesystem::path& path);

// The human-readable note stored as "README.txt" (lines ended by LF).
std::string format_readme(const Index& index);

// The read-back check of a written archive: the index must read and list
// `expected` messages, and every listed message must read back whole (its
// CRC-32 and size checked) and not be empty. Errors: "the archive came back
// with {listed} of {expected} messages — nothing was deleted", "{file} is empty
// in the archive — nothing was deleted", or the archive readers' texts.
Status verify_archive(const std::filesystem::path& path, std::uint64_t expected);

Error archive_finish_error(std::string_view error);
Error archive_save_error(const std::filesystem::path& path, std::string_view error);

// Writes, verifies and renames into place; returns the index stored in the
// archive. The envelopes make the index (uid, message_id, subject, from, to,
// date, size and has_attachments are kept); `source` is asked for each
// message's bytes once, in order, while that entry is written, and they are
// let go before the next is asked for, so at most one message is held at a
// time. A failed load fails the whole write with "could not read message {n}
// for the archive: {}" (n counted from 1, the source's sentence). The
// read-back compares the size and CRC-32 of every entry with what was handed
// over: "the archive index came back different from the one written —
// nothing was deleted", "{file} came back different from the message written
// — nothing was deleted", or the texts of verify_archive. On failure nothing
// is left at `path` that was not there before, and the temporary file is
// removed, with any libzip made beside it. The archive and every file made
// on the way are 0600 (they hold mail), whatever the umask.
Result<Index> write_year_archive(const std::filesystem::path& path, std::string_view account,
                                 std::string_view account_email, std::string_view folder, std::int32_t year,
                                 std::span<const Envelope> envelopes, const MessageSource& source);

// The same with every message already in memory.
Result<Index> write_year_archive(const std::filesystem::path& path, std::string_view account,
                                 std::string_view account_email, std::string_view folder, std::int32_t year,
                                 std::span<const ArchiveMessage> messages);

}  // namespace tovra
