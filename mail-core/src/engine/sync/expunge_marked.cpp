/*
 * Removes messages marked \Deleted and keeps account of the marks that had to stay.
 * prepare_own_mark runs before the flags are stored and expunge_marked after; both ask the session
 * for UIDPLUS and take the longer path of selecting again when it is not offered. The LeftMarks
 * pair a UIDVALIDITY with UIDs, and the UIDs mean something only under that value. Callers load
 * them, pass them through the server steps and save them if they differ.
 */
#include "engine/sync/expunge_marked.hpp"

#include <algorithm>

#include "engine/imap/mailbox_name.hpp"
#include "engine/state/cache_write.hpp"
#include "engine/sync/folder_window.hpp"
#include "engine/sync/uid_set.hpp"

namespace tovra {
namespace {

bool holds(const std::vector<std::uint32_t>& uids, std::uint32_t uid) {
  return std::find(uids.begin(), uids.end(), uid) != uids.end();
}

// Works by comparing sets: the server's marked UIDs must all lie within the kept ones plus those
// given. If the select or the search fails, nothing is expunged.
Result<Removal> expunge_without_uidplus(imap::PooledSession& session, const std::string& folder,
                                        const std::vector<std::uint32_t>& uids, LeftMarks& ours) {
  Result<FolderCounts> selected = select_folder_again(session, folder);
  if (!selected) return std::move(selected).take_error();
  // Under another UIDVALIDITY (or none) the UIDs kept name other messages.
  if (selected->uid_validity == 0 || ours.uid_validity != selected->uid_validity) ours.uids.clear();
  ours.uid_validity = selected->uid_validity;
  // Merged without duplicates: kept 4 and 7 with given 7 and 9 become 4, 7, 9. This must precede
  // the search comparison, or the messages just marked would count as another program's.
  for (std::uint32_t uid : uids) {
    if (!holds(ours.uids, uid)) ours.uids.push_back(uid);
  }
  Result<std::vector<std::uint32_t>> marked = session.session.uid_search("DELETED");
  if (!marked) return std::move(marked).take_error();
  // With 4, 7, 9 held, a search giving 4 and 9 passes, and one giving 4, 9, 12 does not. An empty
  // search result passes too, and EXPUNGE is still sent.
  const bool only_ours = std::all_of(marked->begin(), marked->end(), [&](std::uint32_t uid) {
    return holds(ours.uids, uid);
  });
  if (!only_ours) {
    // Ours that another program took away or unmarked are no longer kept.
    std::erase_if(ours.uids, [&](std::uint32_t uid) { return !holds(*marked, uid); });
    return Removal::left_marked;
  }
  if (Status expunged = session.session.expunge(); !expunged) return std::move(expunged).take_error();
  // The plain EXPUNGE took every marked message, so no mark is left to remember; the UIDVALIDITY
  // stays.
  ours.uids.clear();
  return Removal::removed;
}

}  // namespace

Result<std::vector<std::string>> prepare_own_mark(imap::PooledSession& session, const std::string& folder) {
  Result<bool> uidplus = session.session.offers("UIDPLUS");
  if (!uidplus) return std::move(uidplus).take_error();
  if (*uidplus) return std::vector<std::string>{"\\Deleted"};
  Result<FolderCounts> selected = select_folder_again(session, folder);
  if (!selected) return std::move(selected).take_error();
  return std::vector<std::string>{"\\Deleted", "\\Seen"};
}

Result<Removal> expunge_marked(imap::PooledSession& session, const std::string& folder,
                               const std::vector<std::uint32_t>& uids, LeftMarks& ours) {
  // Returns before the server is asked anything and leaves the kept marks as they are.
  if (uids.empty()) return Removal::removed;
  Result<bool> uidplus = session.session.offers("UIDPLUS");
  if (!uidplus) return std::move(uidplus).take_error();
  if (!*uidplus) return expunge_without_uidplus(session, folder, uids, ours);
  if (Status expunged = session.session.uid_expunge(format_uid_set(uids)); !expunged) {
    return std::move(expunged).take_error();
  }
  return Removal::removed;
}

Result<LeftMarks> own_marks_on_server(imap::PooledSession& session, const std::string& folder,
                                      const LeftMarks& ours) {
  Result<FolderCounts> selected = select_folder_again(session, folder);
  if (!selected) return std::move(selected).take_error();
  // Starts with the folder's present UIDVALIDITY and no UIDs, so an early return gives an entry
  // that replaces outdated marks when saved.
  LeftMarks still{selected->uid_validity, {}};
  if (selected->uid_validity == 0 || ours.uid_validity != selected->uid_validity || ours.uids.empty()) return still;
  // Limiting the search to the kept UIDs leaves other programs' marks out of the reply. The early
  // return above also ensures the UID set is not empty here.
  Result<std::vector<std::uint32_t>> marked = session.session.uid_search("UID " + format_uid_set(ours.uids) + " DELETED");
  if (!marked) return std::move(marked).take_error();
  for (std::uint32_t uid : ours.uids) {
    if (holds(*marked, uid)) still.uids.push_back(uid);
  }
  return still;
}

LeftMarks load_own_marks(AppState& state, const Account& account, const std::string& folder) {
  auto cache = state.cache.read();
  // With no marks loaded, earlier ones look like another program's, so the plain EXPUNGE is held
  // back.
  if (!cache) return {};
  Result<LeftMarks> marks = load_left_marks(**cache, account.id, folder);
  return marks ? std::move(marks).value() : LeftMarks{};
}

void save_own_marks(AppState& state, const Account& account, const std::string& folder, const LeftMarks& before,
                    const LeftMarks& after) {
  if (after == before) return;
  log_unkept(state.config_dir, "the messages left marked", write_cache(state.cache, [&](CacheConnection& conn) {
               return save_left_marks(conn, account.id, folder, after);
             }));
}

std::string left_marked_note(std::size_t count, const std::string& folder) {
  return std::to_string(count) + " message(s) stay in " + imap::mailbox_display_name(folder) +
         " marked as deleted and are no longer shown: this server can only remove them together with other "
         "messages marked there";
}

}  // namespace tovra
