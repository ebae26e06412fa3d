#include "engine/sync/listed_folder.hpp"

#include "engine/cache/cleared_folders.hpp"
#include "engine/cache/folder_state.hpp"

namespace tovra {

imap::ListedFolder stored_listing(AppState& state, const Account& account, const std::string& folder) {
  imap::ListedFolder listing{.folder = folder};
  auto cache = state.cache.lock();
  if (!cache) return listing;
  if (Result<bool> cleared = folder_cleared(**cache, account.id, folder); cleared) listing.cleared = *cleared;
  Result<std::optional<FolderState>> stored = load_folder_state(**cache, account.id, folder);
  if (stored && *stored) listing.uid_validity = (*stored)->uid_validity;
  return listing;
}

void drop_changed_folder(AppState& state, const Account& account, const std::string& folder) {
  auto cache = state.cache.lock();
  if (!cache) return;
  auto tx = sqlite::Transaction::begin_immediate(**cache);
  if (!tx) return;
  if (clear_folder(**cache, account.id, folder)) (void)tx->commit();
}

}  // namespace tovra
