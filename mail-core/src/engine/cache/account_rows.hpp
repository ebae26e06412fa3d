#pragma once
// Removing everything the cache holds for one account, and what a save or
// deletion of an account changes in the cache.

#include <string_view>

#include "common/result.hpp"
#include "engine/cache/schema.hpp"

namespace tovra {

// Deletes the account's rows from envelopes, bodies, folder_state, pop_seen,
// contacts, events, auto_replied, known_folders, left_marked, local_changes
// cleared_folders and cli_listings, in that order, each statement on its own (no
// transaction); the first failure stops it and is returned. Its version
// stays (account_versions).
Status delete_account_rows(CacheConnection& conn, std::string_view account_id);

// Before a save or deletion replaces accounts.json, in one write
// transaction: its version goes up, so work that took the versions before
// never writes, and note_account_saved (or _deleted) after the file is
// replaced bumps it again, so work that took them in between (and may have
// read the old file) writes nothing either. Work reads accounts.json only
// after it took the versions.
Status note_account_changing(CacheConnection& conn, std::string_view account_id);

// A save of the account, in one write transaction: its version goes up and,
// when it now reads its mail from another server, what the cache holds of
// its mail goes (clear_account_mail).
Status note_account_saved(CacheConnection& conn, std::string_view account_id, bool other_server);

// A deletion of the account, in one write transaction: its version goes up
// and all its rows go.
Status note_account_deleted(CacheConnection& conn, std::string_view account_id);

}  // namespace tovra
