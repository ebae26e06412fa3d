#pragma once
// Since when an account's automatic reply has been answering: the first
// receive pass that finds the reply active notes the time, and only mail dated
// from then on is answered. So a fresh install, a lost cache or a reply
// switched on over a mailbox of old unread mail never answers that old mail.
// The note is forgotten when a pass finds the reply inactive, so switching it
// on again starts afresh.
//
// It is kept in the cache's auto_replied table under a name that is no mail
// address (it has no "@"), so no sender ever matches it; forgetting the
// account's answered senders forgets it too, and answering starts again from
// the next pass.

#include <cstdint>
#include <optional>
#include <string_view>

#include "common/result.hpp"
#include "engine/cache/schema.hpp"

namespace tovra {

inline constexpr std::string_view kAutoReplySinceKey = "auto-reply active since";

// The time noted for the account, none when there is none.
Result<std::optional<std::int64_t>> auto_reply_since(CacheConnection& conn, std::string_view account_id);

// The time noted, noting now when there is none yet.
Result<std::int64_t> note_auto_reply_active(CacheConnection& conn, std::string_view account_id, std::int64_t now);

Status forget_auto_reply_since(CacheConnection& conn, std::string_view account_id);

}  // namespace tovra
