#include "engine/sync/delete.hpp"

#include "common/text.hpp"
#include "engine/imap/folders.hpp"
#include "engine/imap/pool.hpp"
#include "engine/sync/folder_window.hpp"
#include "engine/sync/move.hpp"
#include "engine/sync/server_task.hpp"
#include "engine/sync/uid_set.hpp"
#include "store/log.hpp"

namespace tovra {
namespace {

constexpr std::string_view kTrashRole = "trash";

std::optional<std::string> remembered_trash(AppState& state, const Account& account) {
  auto lists = state.folder_lists.lock();
  if (!lists) return std::nullopt;
  auto entry = (*lists)->find(account.id);
  if (entry == (*lists)->end()) return std::nullopt;
  auto trash = entry->second.find(std::string(kTrashRole));
  if (trash == entry->second.end()) return std::nullopt;
  return trash->second;
}

}  // namespace

Status delete_uids(imap::PooledSession& session, const std::string& folder, const std::vector<std::uint32_t>& uids,
                   const std::optional<std::string>& trash) {
  if (trash && ascii_lower(*trash) != ascii_lower(folder)) return move_uids(session, folder, uids, *trash);
  if (uids.empty()) return {};
  Result<FolderCounts> selected = select_folder(session, folder);
  if (!selected) return std::move(selected).take_error();
  std::string set = format_uid_set(uids);
  if (Status marked = session.session.uid_store(set, "+FLAGS.SILENT", {"\\Deleted"}); !marked) {
    return fail("could not delete: " + marked.error());
  }
  if (Status expunged = session.session.uid_expunge(set); !expunged) {
    return fail("could not finish deleting: " + expunged.error());
  }
  return {};
}

Status pool_delete(AppState& state, const Account& account, std::string_view secret, const std::string& folder,
                   const std::vector<std::uint32_t>& uids, const std::optional<std::string>& trash) {
  return imap::run_pooled(state, account, secret, [&](imap::PooledSession& session) {
    return delete_uids(session, folder, uids, trash);
  });
}

Result<std::optional<std::string>> lookup_trash_folder(AppState& state, const Account& account) {
  if (std::optional<std::string> known = remembered_trash(state, account)) return known;
  Result<std::vector<imap::Folder>> folders =
      imap::load_folders(state, account, [&] { return login_secret(state, account); });
  if (!folders) return std::move(folders).take_error();
  imap::FolderRoleMap roles = imap::role_map(*folders);
  auto trash = roles.find(std::string(kTrashRole));
  if (trash == roles.end()) return std::optional<std::string>();
  return std::optional<std::string>(trash->second);
}

Status delete_on_server(AppState& state, const Account& account, const std::string& folder,
                        const std::vector<std::uint32_t>& uids) {
  if (account.incoming.kind == IncomingKind::pop3) {
    forget_cached_messages(state, account, folder, uids);
    return {};
  }
  if (Status refused = refuse_without_folders(account); !refused) return refused;
  Result<std::optional<std::string>> trash = lookup_trash_folder(state, account);
  if (!trash) return fail("could not find the Trash folder: " + trash.error());
  Status deleted = run_server_task<void>(state, account, [&](const std::string& secret) {
    return pool_delete(state, account, secret, folder, uids, *trash);
  });
  if (!deleted) return deleted;
  forget_cached_messages(state, account, folder, uids);
  append_log(state.config_dir, "Deleted " + std::to_string(uids.size()) + " message(s) from " + folder + " (" +
                                   account.name + ")");
  return {};
}

}  // namespace tovra
