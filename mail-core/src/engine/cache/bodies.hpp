#pragma once
// The `bodies` table: the raw text of opened messages.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "engine/cache/schema.hpp"

namespace tovra {

// The stored raw bytes, or nothing: no row, a value that is not a blob and a
// failing query all read as nothing (a miss fetches the message again).
std::optional<std::string> load_cached_body(CacheConnection& conn, std::string_view account_id,
                                            std::string_view folder, std::uint32_t uid);

// Whether the raw bytes are stored, without reading them; a failing query
// reads as no.
bool has_cached_body(CacheConnection& conn, std::string_view account_id, std::string_view folder, std::uint32_t uid);

// Inserts or replaces the row, stamped with the current time.
Status store_body(CacheConnection& conn, std::string_view account_id, std::string_view folder, std::uint32_t uid,
                  std::string_view raw);

// All bodies of one folder (when the server's UIDVALIDITY changed).
Status delete_folder_bodies(CacheConnection& conn, std::string_view account_id, std::string_view folder);

// Keeps the `keep` most recently fetched bodies of IMAP accounts; bodies that
// the POP3 download stored are never removed (they cannot be fetched again).
Status trim_bodies(CacheConnection& conn, std::uint32_t keep);

}  // namespace tovra
