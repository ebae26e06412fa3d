#pragma once
// Removing everything the cache holds for one account.

#include <string_view>

#include "common/result.hpp"
#include "engine/cache/schema.hpp"

namespace tovra {

// Deletes the account's rows from envelopes, bodies, folder_state, pop_seen,
// contacts, events, auto_replied, known_folders, left_marked and
// local_changes, in that order, each statement on its own (no transaction);
// the first failure stops it and is returned.
Status delete_account_rows(CacheConnection& conn, std::string_view account_id);

}  // namespace tovra
