#pragma once
// The `cleared_folders` table: folders whose rows were dropped because the
// UIDs in them stopped naming the same messages (the folder's UIDVALIDITY
// changed, or the account was moved to another server). A list or window
// shown before may still hold such UIDs; until the folder is listed again,
// no action by UID is carried out in it.

#include <string_view>

#include "common/result.hpp"
#include "engine/cache/schema.hpp"

namespace tovra {

// Drops the folder's envelopes, bodies, state, own marks and local changes,
// and notes the folder as cleared. The caller holds a transaction.
Status clear_folder(CacheConnection& conn, std::string_view account_id, std::string_view folder);

// The same for every folder of the account the cache knows, and its POP3
// records and folder list: what the cache holds of the account's mail.
Status clear_account_mail(CacheConnection& conn, std::string_view account_id);

Result<bool> folder_cleared(CacheConnection& conn, std::string_view account_id, std::string_view folder);

// The folder was listed again: its UIDs are good from now on.
Status forget_cleared_folder(CacheConnection& conn, std::string_view account_id, std::string_view folder);

}  // namespace tovra
