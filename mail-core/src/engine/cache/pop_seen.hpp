#pragma once
// The `pop_seen` table: which POP3 messages an account already downloaded,
// with the synthetic UID each was given.

#include <cstdint>
#include <string_view>

#include "common/result.hpp"
#include "engine/cache/schema.hpp"

namespace tovra {

Result<bool> pop_already_seen(CacheConnection& conn, std::string_view account_id, std::string_view uidl);

// One more than the highest synthetic UID of the account; 1 for the first.
// Errors: the database's text, or "the next message number of this account is
// beyond the largest UID" when UIDs ran out (never a wrap back to 1).
Result<std::uint32_t> next_pop_uid(CacheConnection& conn, std::string_view account_id);

// Records the download; a uidl recorded before keeps its first UID (no row
// changes). A UID the account gave another message fails (the database's
// text): take it with next_pop_uid in the same write transaction.
Status record_pop_seen(CacheConnection& conn, std::string_view account_id, std::string_view uidl,
                       std::uint32_t uid);

// Gives each message that shares its account's UID with one recorded before
// it a UID of its own (one more than the account's highest), so that a file
// written before UIDs were unique can be made so. What is stored under a
// shared UID stays under it, with the row recorded first. Errors: the
// database's text.
Status renumber_shared_pop_uids(CacheConnection& conn);

}  // namespace tovra
