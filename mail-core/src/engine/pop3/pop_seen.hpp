#pragma once
// The `pop_seen` table: which POP3 messages an account has downloaded and the
// synthetic UID each was given. Rows are never removed, so a message once
// downloaded is never downloaded again, even after it was deleted locally.
// The caller holds the cache lock around every call.

#include <cstdint>
#include <string_view>

#include "common/result.hpp"
#include "engine/cache/schema.hpp"

namespace tovra {

// True when the unique id has a row; a failing query reads as not seen.
bool pop3_seen(CacheConnection& conn, std::string_view account_id, std::string_view uidl);

// One more than the account's highest synthetic UID (1 for the first). The
// database's text when it cannot be read, or "the next message number of
// this account is beyond the largest UID" when UIDs ran out.
Result<std::uint32_t> next_pop3_uid(CacheConnection& conn, std::string_view account_id);

// INSERT OR IGNORE of one row.
Status record_pop3_seen(CacheConnection& conn, std::string_view account_id, std::string_view uidl, std::uint32_t uid);

// Removes one row again (a message whose storing failed half-way).
Status forget_pop3_seen(CacheConnection& conn, std::string_view account_id, std::string_view uidl);

}  // namespace tovra
