#include "engine/sync/listed_folder.hpp"

#include "engine/cache/account_versions.hpp"
#include "engine/cache/cleared_folders.hpp"
#include "engine/cache/folder_state.hpp"
#include "engine/state/cache_write.hpp"
#include "engine/sync/folder_window.hpp"

namespace tovra {
namespace {

Result<imap::ListedFolder> stored_listing(AppState& state, const Account& account, const std::string& folder) {
  imap::ListedFolder listing{.folder = folder};
  auto cache = state.cache.read();
  if (!cache) return std::move(cache).take_error();
  Result<bool> cleared = folder_cleared(**cache, account.id, folder);
  if (!cleared) return std::move(cleared).take_error();
  listing.cleared = *cleared;
  Result<std::optional<FolderState>> stored = load_folder_state(**cache, account.id, folder);
  if (!stored) return std::move(stored).take_error();
  if (*stored) listing.uid_validity = (*stored)->uid_validity;
  return listing;
}

// The account saved since the listing (another server, another user) makes
// its UIDs name nothing it showed.
Result<imap::ListedFolder> given_listing(AppState& state, const ListedMailbox& given) {
  imap::ListedFolder listing{.folder = given.folder, .uid_validity = given.uid_validity, .refusal = given.refusal};
  if (!given.account_version) return listing;
  Result<std::int64_t> now =
      state.read_cache([&](CacheConnection& conn) { return account_version(conn, given.account_id); });
  if (!now) return std::move(now).take_error();
  if (*now != *given.account_version) return fail(given.refusal.empty() ? folder_changed(given.folder) : given.refusal);
  return listing;
}

}  // namespace

Result<imap::ListedFolder> listing_to_compare(AppState& state, const Account& account, const std::string& folder) {
  if (state.listed && state.listed->account_id == account.id && state.listed->folder == folder) {
    return given_listing(state, *state.listed);
  }
  return stored_listing(state, account, folder);
}

void act_as_found(AppState& state, const Account& account, const std::string& folder, const std::vector<Envelope>& rows) {
  state.listed = ListedMailbox{.account_id = account.id,
                               .folder = folder,
                               .uid_validity = rows.empty() ? 0 : rows.front().listed_validity,
                               .account_version = state.cache.version_taken(account.id)};
}

Status drop_changed_folder(AppState& state, const Account& account, const std::string& folder,
                           std::uint32_t server_validity) {
  return write_cache(state.cache, [&](CacheConnection& conn) -> Status {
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
