#pragma once
// UIDs as a listing of the folder made now would show them, for tests that
// act as a user who just listed it.

#include <stdexcept>
#include <string>
#include <vector>

#include "engine/cache/account_versions.hpp"
#include "engine/cache/folder_state.hpp"
#include "engine/state/app_state.hpp"
#include "engine/state/shown_uids.hpp"
#include "store/records.hpp"

namespace tovra::testing {

// The mailbox a listing of the folder made now would show: its UIDVALIDITY
// and the account's version as the cache holds them (0 where it holds none).
inline ShownMailbox shown_now(AppState& state, const std::string& account_id, const std::string& folder) {
  ShownMailbox shown{.account_id = account_id, .folder = folder};
  Result<std::optional<FolderState>> stored =
      state.read_cache([&](CacheConnection& conn) { return load_folder_state(conn, account_id, folder); });
  if (!stored) throw std::runtime_error("could not read the folder's state: " + stored.error());
  if (*stored) shown.uid_validity = (*stored)->uid_validity;
  Result<std::int64_t> version = state.read_cache([&](CacheConnection& conn) { return account_version(conn, account_id); });
  if (!version) throw std::runtime_error("could not read the account's version: " + version.error());
  shown.account_version = *version;
  return shown;
}

inline ShownMailbox shown_now(AppState& state, const Account& account, const std::string& folder) {
  return shown_now(state, account.id, folder);
}

inline ShownUids shown_now(AppState& state, const Account& account, const std::string& folder,
                           std::vector<std::uint32_t> uids) {
  return ShownUids{shown_now(state, account.id, folder), std::move(uids)};
}

inline ShownUid shown_one(AppState& state, const Account& account, const std::string& folder, std::uint32_t uid) {
  return ShownUid{shown_now(state, account.id, folder), uid};
}

}  // namespace tovra::testing
