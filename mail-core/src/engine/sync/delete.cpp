/*
 * Removes messages from the server and then from the cache. For IMAP, the Trash lookup chooses
 * between a move and a mark followed by an expunge, both run on one pooled session. The LeftMarks
 * are loaded first, changed by reference during the session work and stored afterwards. The cached
 * rows, the kept marks and the log line change only once the server part has succeeded.
 */
#include "engine/sync/delete.hpp"

#include "common/text.hpp"
#include "engine/imap/folders.hpp"
#include "engine/imap/mailbox_name.hpp"
#include "engine/imap/pool.hpp"
#include "engine/sync/folder_window.hpp"
#include "engine/sync/listed_folder.hpp"
#include "engine/sync/move.hpp"
#include "engine/sync/server_task.hpp"
#include "engine/sync/uid_set.hpp"
#include "store/log.hpp"

namespace tovra {
namespace {

// `ours`: the folder's marks of this program, as expunge_marked takes them.
Result<Removal> delete_uids(imap::PooledSession& session, const std::string& folder,
                            const std::vector<std::uint32_t>& uids, const std::optional<std::string>& trash,
                            LeftMarks& ours) {
  // Both names are lowered, so with Trash "Trash" a delete in "TRASH" skips the move and goes on
  // to permanent removal, while one in "INBOX" moves.
  if (trash && ascii_lower(*trash) != ascii_lower(folder)) return detail::move_uids(session, folder, uids, *trash, ours);
  if (uids.empty()) return Removal::removed;
  Result<FolderCounts> selected = select_folder(session, folder);
  if (!selected) return std::move(selected).take_error();
  // The flags to store come from here, not from a constant: without UIDPLUS they include \Seen as
  // well. It must come before the store, since it may select the folder again.
  Result<std::vector<std::string>> mark = prepare_own_mark(session, folder);
  if (!mark) return fail_again(mark, "could not delete: " + mark.error());
  if (Status marked = session.session.uid_store(format_uid_set(uids), "+FLAGS.SILENT", *mark); !marked) {
    return fail_again(marked, "could not delete: " + marked.error());
  }
  // From here the messages already carry the mark, so a failure is worded as an unfinished delete.
  Result<Removal> removed = expunge_marked(session, folder, uids, ours);
  if (!removed) return fail_again(removed, "could not finish deleting: " + removed.error());
  return removed;
}

}  // namespace

Result<std::optional<std::string>> lookup_trash_folder(AppState& state, const Account& account) {
  return imap::lookup_folder_by_role(state, account, imap::FolderRole::trash, secret_source(state, account));
}

Result<Removal> delete_on_server(AppState& state, const Account& account, const ShownUids& shown) {
  const std::string& folder = shown.mailbox.folder;
  const std::vector<std::uint32_t>& uids = shown.uids;
  if (account.incoming.kind == IncomingKind::pop3) {
    // The shown listing is compared even without a server; a failed comparison returns before a
    // row is dropped.
    if (auto compared = listing_to_compare(state, account, shown.mailbox); !compared) {
      return std::move(compared).take_error();
    }
    forget_cached_messages(state, account, shown);
    return Removal::removed;
  }
  if (Status refused = refuse_without_folders(account); !refused) return std::move(refused).take_error();
  Result<std::optional<std::string>> trash = lookup_trash_folder(state, account);
  if (!trash) return fail_again(trash, "could not find the Trash folder: " + trash.error());
  // The untouched copy lets save_own_marks see whether the session work changed anything.
  const LeftMarks before = load_own_marks(state, account, folder);
  LeftMarks ours = before;
  Result<Removal> deleted = run_server_task<Removal>(state, account, [&](const std::string& secret) {
    return run_on_shown(state, account, secret, shown.mailbox, [&](imap::PooledSession& session) {
      return delete_uids(session, folder, uids, *trash, ours);
    });
  });
  if (!deleted) return deleted;
  // Reached for left_marked as well as removed: the rows go in both cases, so the marks stored
  // here are what still records messages the server kept.
  save_own_marks(state, account, folder, before, ours);
  forget_cached_messages(state, account, shown);
  append_log(state.config_dir, "Deleted " + std::to_string(uids.size()) + " message(s) from " +
                                   imap::mailbox_display_name(folder) + " (" + account.name + ")");
  return deleted;
}

}  // namespace tovra
