#include "engine/sync/folder_window.hpp"

#include <algorithm>
#include <limits>

#include "common/text.hpp"
#include "engine/imap/mailbox_name.hpp"
#include "engine/imap/pool.hpp"

namespace tovra {
namespace {

std::uint32_t clamp32(std::uint64_t value) {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(value, std::numeric_limits<std::uint32_t>::max()));
}

// The action by UID running on the session, when it names this folder.
imap::ListedFolder* listing_of(imap::PooledSession& session, const std::string& folder) {
  return session.listed && session.listed->folder == folder ? &*session.listed : nullptr;
}

std::string refusal_of(const imap::ListedFolder& listed) {
  return listed.refusal.empty() ? folder_changed(listed.folder) : listed.refusal;
}

// A server that gives no UIDVALIDITY, or a listing that showed none, leaves
// nothing to compare.
Result<FolderCounts> compared(imap::PooledSession& session, const std::string& folder, FolderCounts counts) {
  imap::ListedFolder* listed = listing_of(session, folder);
  if (!listed) return counts;
  if (listed->uid_validity == 0 || counts.uid_validity == 0) return counts;
  if (counts.uid_validity == listed->uid_validity) {
    listed->uid_validity = 0;  // confirmed: nothing is left to compare for the rest of the action
    return counts;
  }
  listed->changed = true;
  listed->server_validity = counts.uid_validity;
  return fail(refusal_of(*listed));
}

}  // namespace

bool names_a_missing_folder(std::string_view error) {
  const std::string lowered = ascii_lower(error);
  for (std::string_view words : {"[nonexistent]", "[trycreate]", "doesn't exist", "does not exist",
                                 "no such mailbox", "unknown mailbox", "could not open"}) {
    if (lowered.find(words) != std::string::npos) return true;
  }
  return false;
}

// The server's own words (a response code, its name for the folder) tell a
// person nothing the sentence does not.
std::string folder_not_found(std::string_view attempt, std::string_view folder) {
  return std::string(attempt) + " " + imap::mailbox_display_name(folder) + ": not found on the server";
}

std::string folder_failure(std::string_view attempt, std::string_view folder, std::string_view server_words) {
  const std::string shown = imap::mailbox_display_name(folder);
  std::string words(server_words);
  if (shown != folder && !folder.empty()) {
    for (std::size_t at = words.find(folder); at != std::string::npos; at = words.find(folder, at + shown.size())) {
      words.replace(at, folder.size(), shown);
    }
  }
  return std::string(attempt) + " " + shown + ": " + words;
}

std::string folder_changed(std::string_view folder) {
  return "the folder " + imap::mailbox_display_name(folder) + " changed on the server; its list was cleared, refresh it";
}

Result<FolderCounts> select_folder(imap::PooledSession& session, const std::string& folder) {
  FolderCounts counts;
  // An action by UID selects again until its UIDVALIDITY is confirmed: it
  // is then the server's of now, whatever happened to the folder since the
  // session selected it.
  const imap::ListedFolder* listed = listing_of(session, folder);
  if (session.selected && *session.selected == folder && !(listed && listed->uid_validity != 0)) {
    Result<imap::StatusData> status = session.session.status(folder, "(MESSAGES UNSEEN)");
    if (status && status->messages) {
      counts.total = clamp32(*status->messages);
      counts.unseen = clamp32(status->unseen.value_or(0));
      counts.uid_validity = session.selected_validity;
      return counts;
    }
    if (!status && !session.session.usable()) {
      return fail_again(status, folder_failure("could not read", folder, status.error()));
    }
    // A count the server would not give (or gave in a form not read) is
    // never taken for an empty folder: SELECT says it again.
  }
  return select_folder_again(session, folder);
}

std::uint32_t uid_next_of(imap::PooledSession& session, const std::string& folder, const FolderCounts& selected) {
  if (selected.uid_next != 0) return selected.uid_next;
  Result<imap::StatusData> status = session.session.status(folder, "(UIDNEXT)");
  if (!status || !status->uid_next) return 0;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(*status->uid_next, std::numeric_limits<std::uint32_t>::max()));
}

std::string uids_never_given(const std::vector<std::uint32_t>& uids, std::string_view folder) {
  std::string named;
  for (std::uint32_t uid : uids) named += (named.empty() ? "" : ", ") + std::to_string(uid);
  const std::string where = imap::mailbox_display_name(folder);
  if (uids.size() == 1) return "no message with UID " + named + " in folder " + where;
  return "no messages with UIDs " + named + " in folder " + where;
}

Result<FolderCounts> select_folder_again(imap::PooledSession& session, const std::string& folder) {
  FolderCounts counts;
  Result<imap::SelectData> selected = session.session.select(folder);
  if (!selected) {
    // The server may have left the old folder selected or none at all.
    session.selected.reset();
    if (names_a_missing_folder(selected.error())) return fail(FailureKind::not_found, folder_not_found("could not open", folder));
    return fail_again(selected, folder_failure("could not open", folder, selected.error()));
  }
  session.selected = folder;
  counts.total = selected->exists.value_or(0);
  counts.uid_next = selected->uid_next.value_or(0);
  counts.uid_validity = selected->uid_validity.value_or(0);
  session.selected_validity = counts.uid_validity;
  counts.unseen = selected->unseen.value_or(0);
  return compared(session, folder, counts);
}

Result<std::vector<std::uint32_t>> fetch_window_uids(imap::PooledSession& session, const std::string& folder,
                                                     std::uint32_t window) {
  Result<FolderCounts> counts = select_folder(session, folder);
  if (!counts) return std::move(counts).take_error();
  std::uint32_t n = counts->total;
  if (n == 0) return std::vector<std::uint32_t>{};
  std::uint32_t first = window >= n ? 1 : n - window + 1;
  std::vector<std::uint32_t> uids;
  uids.reserve(n - first + 1);
  // Only the UIDs are kept: a window of thousands is not held as replies.
  Status fetched = session.session.fetch_each(std::to_string(first) + ":" + std::to_string(n), "(UID)",
                                              [&](imap::FetchData&& data) {
                                                if (data.uid) uids.push_back(*data.uid);
                                              });
  if (!fetched) return fail_again(fetched, folder_failure("could not list", folder, fetched.error()));
  std::sort(uids.begin(), uids.end());
  return uids;
}

Result<FolderWindow> pool_select_window(AppState& state, const Account& account, std::string_view secret,
                                        const std::string& folder, std::uint32_t window) {
  // A refresh always selects the folder anew: a session that kept it
  // selected still reads it after another client deleted it and made one of
  // the same name (Dovecot then answers STATUS for the old one too), so its
  // rows would be the old folder's until the server noticed.
  return imap::run_pooled_for(state, account, secret,
                              [&](imap::PooledSession& session) -> Result<FolderWindow> {
                                Result<FolderCounts> counts = select_folder_again(session, folder);
                                if (!counts) return std::move(counts).take_error();
                                Result<std::vector<std::uint32_t>> uids =
                                    fetch_window_uids(session, folder, window);
                                if (!uids) return std::move(uids).take_error();
                                return FolderWindow{*counts, std::move(*uids)};
                              });
}

}  // namespace tovra
