#pragma once
// The `account_versions` table: how many times each account was saved or
// deleted, kept in the cache file so that both programs sharing it see it.
// Work takes the versions when it begins; a write of that work compares the
// account's version with the one it took inside its own write transaction,
// so nothing read with settings saved over (or of an account deleted) since
// is ever written, whichever program did the save.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "engine/cache/schema.hpp"

namespace tovra {

// Account id to version; an account never saved since the table was made
// has none, which counts as version 0.
using AccountVersions = std::map<std::string, std::int64_t, std::less<>>;

Result<AccountVersions> load_account_versions(CacheConnection& conn);

// The account's version, 0 when it has none.
Result<std::int64_t> account_version(CacheConnection& conn, std::string_view account_id);

// One more than before. The row stays when the account is deleted, so work
// begun before the deletion still sees it changed.
Status bump_account_version(CacheConnection& conn, std::string_view account_id);

}  // namespace tovra
