#pragma once
// The `auto_replied` table: the senders an account already sent an automatic
// reply to, so each gets one only once, across restarts.

#include <cstdint>
#include <string_view>

#include "common/result.hpp"
#include "engine/cache/schema.hpp"

namespace tovra {

Result<bool> already_auto_replied(CacheConnection& conn, std::string_view account_id, std::string_view address);
Status record_auto_reply(CacheConnection& conn, std::string_view account_id, std::string_view address,
                         std::int64_t replied_at);
// Forgets every sender of the account.
Status clear_auto_replied(CacheConnection& conn, std::string_view account_id);

}  // namespace tovra
