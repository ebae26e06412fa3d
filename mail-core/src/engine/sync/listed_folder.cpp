/*
 * Ties UIDs to the mailbox they were shown from, by the folder's UIDVALIDITY and the account's
 * version. shown_as_found records both for found rows, listing_to_compare checks the account
 * before an action uses its session, and cache_holds_shown asks the same of the cache. When the
 * server turns out to hold another listing, drop_changed_folder clears the stored rows.
 */
#include "engine/sync/listed_folder.hpp"

#include "engine/cache/account_versions.hpp"
#include "engine/cache/cleared_folders.hpp"
#include "engine/cache/folder_state.hpp"
#include "engine/state/cache_write.hpp"
#include "engine/sync/folder_window.hpp"

namespace tovra {

Result<imap::ListedFolder> listing_to_compare(AppState& state, const Account& account, const ShownMailbox& shown) {
  const std::string refusal = shown.refusal.empty() ? folder_changed(shown.folder) : shown.refusal;
  // Compared first, so the version read next belongs to the account the action runs on.
  if (shown.account_id != account.id) return fail(refusal);
  Result<std::int64_t> now =
      state.read_cache([&](CacheConnection& conn) { return account_version(conn, shown.account_id); });
  if (!now) return std::move(now).take_error();
  if (*now != shown.account_version) return fail(refusal);
  return imap::ListedFolder{.folder = shown.folder, .uid_validity = shown.uid_validity, .refusal = shown.refusal};
}

bool cache_holds_shown(CacheConnection& conn, const ShownMailbox& shown) {
  // A UIDVALIDITY of 0 means none was shown, which leaves the account's version as the sole test.
  // A failed read, here or below, counts as not held.
  if (shown.uid_validity != 0) {
    Result<std::optional<FolderState>> stored = load_folder_state(conn, shown.account_id, shown.folder);
    if (!stored || !*stored || (*stored)->uid_validity != shown.uid_validity) return false;
  }
  Result<std::int64_t> version = account_version(conn, shown.account_id);
  return version && *version == shown.account_version;
}

Result<ShownUids> shown_as_found(AppState& state, const Account& account, const std::string& folder,
                                 const std::vector<Envelope>& rows) {
  std::optional<std::int64_t> version = state.cache.version_taken(account.id);
  if (!version) {
    Result<std::int64_t> now = state.read_cache([&](CacheConnection& conn) { return account_version(conn, account.id); });
    if (!now) return std::move(now).take_error();
    version = *now;
  }
  ShownUids shown{.mailbox = {.account_id = account.id,
                              .folder = folder,
                              .uid_validity = rows.empty() ? 0 : rows.front().listed_validity,
                              .account_version = *version},
                  .uids = {}};
  shown.uids.reserve(rows.size());
  for (const Envelope& row : rows) shown.uids.push_back(row.uid);
  return shown;
}

Status drop_changed_folder(AppState& state, const Account& account, const std::string& folder,
                           std::uint32_t server_validity) {
  return write_cache(state.cache, [&](CacheConnection& conn) -> Status {
    // Immediate takes SQLite's write lock before the read below, so no other program can store a
    // new listing between the comparison and the clearing.
    auto tx = sqlite::Transaction::begin_immediate(conn);
    if (!tx) return std::move(tx).take_error();
    Result<std::optional<FolderState>> stored = load_folder_state(conn, account.id, folder);
    if (!stored) return std::move(stored).take_error();
    // Another program's refresh already keeps the server's listing: nothing to drop.
    if (*stored && server_validity != 0 && (*stored)->uid_validity == server_validity) return {};
    if (Status cleared = clear_folder(conn, account.id, folder); !cleared) return cleared;
    return tx->commit();
  });
}

}  // namespace tovra
