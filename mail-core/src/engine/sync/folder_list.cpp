#include "engine/sync/folder_list.hpp"

#include <algorithm>
#include <map>

#include "engine/cache/known_folders.hpp"
#include "engine/cache/left_marked.hpp"
#include "engine/cache/unseen_counts.hpp"
#include "engine/imap/folder_json.hpp"
#include "engine/imap/pool.hpp"
#include "engine/sync/expunge_marked.hpp"
#include "engine/sync/server_task.hpp"

namespace tovra {

namespace {

// Messages this program left marked \Deleted are hidden, so the counts shown
// leave them out: the total by their number, the unread count already (they
// were marked read with the mark). Only marks the server still holds count:
// another program may have expunged them since, or the folder may have been
// made anew. The marks are checked whenever a folder has some, which only a
// server without UIDPLUS leaves; when they cannot be, those kept stand.
void leave_out_own_marks(AppState& state, const Account& account, std::vector<imap::Folder>& folders) {
  std::map<std::string, LeftMarks> kept;
  for (const imap::Folder& folder : folders) {
    LeftMarks marks = load_own_marks(state, account, folder.path);
    if (!marks.uids.empty()) kept.emplace(folder.path, std::move(marks));
  }
  if (kept.empty()) return;
  std::map<std::string, LeftMarks> held = kept;
  Result<bool> checked = run_server_task<bool>(state, account, [&](const std::string& secret) -> Result<bool> {
    return imap::run_pooled_for(state, account, secret, [&](imap::PooledSession& session) -> Result<bool> {
      for (auto& [path, marks] : held) {
        Result<LeftMarks> on_server = own_marks_on_server(session, path, kept.at(path));
        if (!on_server) return std::move(on_server).take_error();
        marks = std::move(on_server).value();
      }
      return true;
    });
  });
  if (checked) {
    for (const auto& [path, marks] : held) save_own_marks(state, account, path, kept.at(path), marks);
  } else {
    held = kept;
  }
  for (imap::Folder& folder : folders) {
    auto marked = held.find(folder.path);
    if (marked == held.end()) continue;
    folder.total -= std::min<std::uint32_t>(folder.total, static_cast<std::uint32_t>(marked->second.uids.size()));
    folder.unseen = std::min(folder.unseen, folder.total);
  }
}

}  // namespace

Result<std::vector<imap::Folder>> list_and_keep_folders(AppState& state, const Account& account) {
  Result<std::vector<imap::Folder>> listed = imap::load_folders(state, account, secret_source(state, account));
  if (listed) leave_out_own_marks(state, account, *listed);
  return listed;
}

Result<std::vector<imap::Folder>> kept_folders(AppState& state, const Account& account) {
  if (account.incoming.kind == IncomingKind::pop3) return std::vector<imap::Folder>{imap::pop3_inbox()};
  Result<std::optional<std::string>> kept = [&]() -> Result<std::optional<std::string>> {
    auto cache = state.cache.read();
    if (!cache) return std::move(cache).take_error();
    return load_known_folders(**cache, account.id);
  }();
  if (!kept) return std::move(kept).take_error();
  if (!*kept) return std::vector<imap::Folder>{};
  auto folders = imap::deserialize_folders(**kept);
  return folders ? std::move(folders).value() : std::vector<imap::Folder>{};
}

Result<std::vector<imap::Folder>> kept_folders_counted_from_cache(AppState& state, const Account& account) {
  Result<std::vector<imap::Folder>> kept = kept_folders(state, account);
  if (!kept || kept->empty()) return kept;
  Result<std::map<std::string, std::uint32_t>> counts = [&]() -> Result<std::map<std::string, std::uint32_t>> {
    auto cache = state.cache.read();
    if (!cache) return std::move(cache).take_error();
    return cached_unseen_counts(**cache, account.id);
  }();
  if (!counts) return std::move(counts).take_error();
  for (imap::Folder& folder : *kept) {
    auto counted = counts->find(folder.path);
    folder.unseen = counted == counts->end() ? 0 : counted->second;
  }
  return kept;
}

Result<std::optional<std::string>> kept_folder_by_role(AppState& state, const Account& account,
                                                       imap::FolderRole role) {
  Result<std::vector<imap::Folder>> kept = kept_folders(state, account);
  if (!kept) return std::move(kept).take_error();
  // Kept as the tree people see; the roles are taken in the flat order the
  // server's listing gives them (a nested "Archive/Sent" is not the Sent).
  std::vector<imap::Folder> folders = std::move(kept).value();
  std::stable_sort(folders.begin(), folders.end(), imap::folder_order);
  imap::FolderRoleMap roles = imap::role_map(folders);
  auto found = roles.find(std::string(imap::folder_role_name(role)));
  if (found == roles.end()) return std::optional<std::string>();
  return std::optional<std::string>(found->second);
}

}  // namespace tovra
