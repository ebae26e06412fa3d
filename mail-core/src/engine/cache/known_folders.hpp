#pragma once
// The `known_folders` table: each account's folder list as the server last
// gave it, kept so the folders can still be shown when the server cannot be
// reached.

#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "engine/cache/schema.hpp"

namespace tovra {

// Stores the account's list (JSON text) in place of the one kept before,
// `listed_at` the current time.
Status save_known_folders(CacheConnection& conn, std::string_view account_id, std::string_view folders_json);

// The account's stored list, or nothing when none was ever stored.
Result<std::optional<std::string>> load_known_folders(CacheConnection& conn, std::string_view account_id);

}  // namespace tovra
