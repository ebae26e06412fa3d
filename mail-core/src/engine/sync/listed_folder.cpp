#include "engine/sync/listed_folder.hpp"

#include "engine/cache/cleared_folders.hpp"
#include "engine/cache/folder_state.hpp"
#include "engine/state/cache_write.hpp"

namespace tovra {

imap::ListedFolder stored_listing(AppState& state, const Account& account, const std::string& folder) {
  imap::ListedFolder listing{.folder = folder};
  auto cache = state.cache.read();
  if (!cache) return listing;
  if (Result<bool> cleared = folder_cleared(**cache, account.id, folder); cleared) listing.cleared = *cleared;
  Result<std::optional<FolderState>> stored = load_folder_state(**cache, account.id, folder);
  if (stored && *stored) listing.uid_validity = (*stored)->uid_validity;
  return listing;
}

Status drop_changed_folder(AppState& state, const Account& account, const std::string& folder) {
  return write_cache(state.cache, [&](CacheConnection& conn) -> Status {
    auto tx = sqlite::Transaction::begin_immediate(conn);
    if (!tx) return std::move(tx).take_error();
    if (Status cleared = clear_folder(conn, account.id, folder); !cleared) return cleared;
    return tx->commit();
  });
}

}  // namespace tovra
