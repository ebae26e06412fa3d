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

// Forgets each message that shares its account's UID with one recorded
// before it, as two fetches of a file written before UIDs were unique could
// leave them: what is stored under the shared UID stays with the row
// recorded first, and the others, with nothing stored of their own, are
// downloaded again while the server holds them. Errors: the database's text.
Status forget_shared_pop_uids(CacheConnection& conn);

// Forgets each message that an earlier upgrade gave a new UID instead
// (forget_shared_pop_uids does now): a UID above that of a message recorded
// after it, with nothing stored under it. UIDs are otherwise given in the
// order messages are recorded. Errors: the database's text.
Status forget_renumbered_pop_uids(CacheConnection& conn);

}  // namespace tovra
