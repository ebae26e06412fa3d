/*
 * Sets or clears one flag on messages the user was shown, and tells which of them the folder still
 * holds. For IMAP a search narrows the request to existing UIDs, the flag is stored for those, and
 * the cached rows are updated last; for POP3 the cached rows are both what is consulted and what
 * is changed. Both marking calls share one routine, and the plain presence query uses the same two
 * lookups without changing a flag. A separate query compares missing UIDs with the server's next
 * UID.
 */
#include "engine/actions/mark.hpp"

#include <algorithm>
#include <limits>
#include <optional>
#include <set>

#include "engine/cache/envelopes.hpp"
#include "engine/imap/pool.hpp"
#include "engine/state/cache_write.hpp"
#include "engine/sync/flags.hpp"
#include "engine/sync/folder_window.hpp"
#include "engine/sync/listed_folder.hpp"
#include "engine/sync/search.hpp"
#include "engine/sync/server_task.hpp"
#include "engine/sync/uid_set.hpp"

namespace tovra {
namespace {

// The set removes repeats and sorts in one step: 9, 7, 7 becomes 7, 9.
std::vector<std::uint32_t> distinct(const std::vector<std::uint32_t>& uids) {
  std::set<std::uint32_t> unique(uids.begin(), uids.end());
  return {unique.begin(), unique.end()};
}

std::vector<std::uint32_t> ascending(std::vector<std::uint32_t> uids) {
  std::sort(uids.begin(), uids.end());
  return uids;
}

// The folder's UIDs among `uids` on an already selected-capable session.
Result<std::vector<std::uint32_t>> search_present(imap::PooledSession& session, const std::string& folder,
                                                  const std::vector<std::uint32_t>& uids) {
  // An IMAP UID set cannot be empty, so without this return the search sent would be malformed.
  if (uids.empty()) return std::vector<std::uint32_t>{};
  // A UID the folder lacks is no error in a search, merely absent from the answer, so the result
  // is the part of the list that exists. The server may answer in any order, hence the sort.
  Result<std::vector<std::uint32_t>> found = search_uids(session, folder, "UID " + format_uid_set(uids));
  if (!found) return found;
  return ascending(std::move(*found));
}

Result<std::vector<std::uint32_t>> cached_present(AppState& state, const Account& account, const std::string& folder,
                                                  const std::vector<std::uint32_t>& uids) {
  if (uids.empty()) return std::vector<std::uint32_t>{};
  auto cache = state.cache.read();
  if (!cache) return std::move(cache).take_error();
  // The largest uint32_t is passed so that this argument does not cut the read short; a row left
  // out here would be taken for a message gone from the folder.
  Result<std::vector<Envelope>> rows =
      cached_envelopes(**cache, account.id, folder, std::numeric_limits<std::uint32_t>::max());
  if (!rows) return std::move(rows).take_error();
  std::set<std::uint32_t> wanted(uids.begin(), uids.end());
  std::vector<std::uint32_t> present;
  for (const Envelope& row : *rows) {
    if (wanted.count(row.uid) != 0) present.push_back(row.uid);
  }
  return ascending(std::move(present));
}

// The cached rows follow the server; nothing here may fail the step.
void follow_in_cache(AppState& state, const Account& account, const ShownMailbox& shown,
                     const std::vector<std::uint32_t>& uids, std::optional<bool> seen, std::optional<bool> flagged) {
  if (uids.empty()) return;
  // The check that the cache still holds the shown mailbox and the update run in the same write
  // callback, on the same connection. When the check says no, the rows stay as they are and that
  // counts as success. A failure is handed to log_unkept and does not reach the caller.
  log_unkept(state.config_dir, "the marks", write_cache(state.cache, [&](CacheConnection& conn) -> Status {
               if (!cache_holds_shown(conn, shown)) return {};
               return update_cached_flags(conn, account.id, shown.folder, uids, seen, flagged);
             }));
}

// flag and add describe the change for the server, seen and flagged the same change for the cached
// rows, so callers must keep the two in agreement. An empty optional stands for the mark that is
// not being changed.
Result<std::vector<std::uint32_t>> mark(AppState& state, const Account& account, const ShownUids& shown,
                                        const std::string& flag, bool add, std::optional<bool> seen,
                                        std::optional<bool> flagged) {
  const std::string& folder = shown.mailbox.folder;
  const std::vector<std::uint32_t>& uids = shown.uids;
  std::vector<std::uint32_t> done;
  if (account.incoming.kind == IncomingKind::pop3) {
    // Only failure matters here: the listing itself is not used, but an error stops the marking
    // before any row is touched.
    if (auto compared = listing_to_compare(state, account, shown.mailbox); !compared) {
      return std::move(compared).take_error();
    }
    // A POP3 server keeps no flags: the cached rows are all there is. A
    // broken cache lock counts as nothing marked rather than a failure.
    Result<std::vector<std::uint32_t>> present = cached_present(state, account, folder, distinct(uids));
    if (present) done = std::move(*present);
  } else if (uids.empty()) {
    // Nothing to store: only the refusals still apply.
    if (Status refused = refuse_without_folders(account); !refused) return std::move(refused).take_error();
  } else {
    // The task supplies the sign-in secret and run_on_shown the session, and the search and the
    // store share that one session.
    Result<std::vector<std::uint32_t>> stored = run_server_task<std::vector<std::uint32_t>>(
        state, account, [&](const std::string& secret) {
          return run_on_shown(state, account, secret, shown.mailbox,
              [&](imap::PooledSession& session) -> Result<std::vector<std::uint32_t>> {
                Result<std::vector<std::uint32_t>> present = search_present(session, folder, distinct(uids));
                if (!present) return present;
                // STORE by UID silently ignores UIDs that do not exist, so its success alone would
                // not show which messages were marked; the earlier search does. If it fails, the
                // list is dropped and the cached rows keep their old marks.
                if (Status status = detail::store_uid_flags(session, folder, *present, flag, add); !status) {
                  return std::move(status).take_error();
                }
                return present;
              });
        });
    if (!stored) return std::move(stored).take_error();
    done = std::move(*stored);
  }
  // Passes on the UIDs found, not those asked for, so cached rows of messages the server no longer
  // holds are left alone.
  follow_in_cache(state, account, shown.mailbox, done, seen, flagged);
  return done;
}

}  // namespace

Result<std::vector<std::uint32_t>> present_uids(AppState& state, const Account& account, const ShownUids& shown) {
  const std::string& folder = shown.mailbox.folder;
  if (account.incoming.kind == IncomingKind::pop3) {
    if (auto compared = listing_to_compare(state, account, shown.mailbox); !compared) {
      return std::move(compared).take_error();
    }
    // Here a cache failure is returned to the caller, whereas marking treats it as nothing marked.
    return cached_present(state, account, folder, distinct(shown.uids));
  }
  // Comes before the empty-list return, so an account that has to be refused is refused even when
  // no UIDs were given.
  if (Status refused = refuse_without_folders(account); !refused) return std::move(refused).take_error();
  if (shown.uids.empty()) return std::vector<std::uint32_t>{};
  return run_server_task<std::vector<std::uint32_t>>(state, account, [&](const std::string& secret) {
    return run_on_shown(state, account, secret, shown.mailbox, [&](imap::PooledSession& session) {
      return search_present(session, folder, distinct(shown.uids));
    });
  });
}

std::vector<std::uint32_t> never_given_uids(AppState& state, const Account& account, const ShownUids& missing) {
  if (missing.uids.empty() || account.incoming.kind == IncomingKind::pop3) return {};
  const std::string& folder = missing.mailbox.folder;
  Result<std::uint32_t> next = run_server_task<std::uint32_t>(state, account, [&](const std::string& secret) {
    return run_on_shown(state, account, secret, missing.mailbox, [&](imap::PooledSession& session) -> Result<std::uint32_t> {
      // The folder is selected first because the next UID is worked out from the counts that
      // selecting returns.
      Result<FolderCounts> selected = select_folder(session, folder);
      if (!selected) return std::move(selected).take_error();
      return uid_next_of(session, folder, *selected);
    });
  });
  std::vector<std::uint32_t> never;
  // UIDs start at 1, so 0 can only mean that the server did not say. Without this test every
  // missing UID would pass the comparison below and be called never given.
  if (!next || *next == 0) return never;
  for (std::uint32_t uid : missing.uids) {
    // IMAP hands out UIDs in ascending order. With a next UID of 120, a missing 119 lies below the
    // mark and is left out, while 120 and 500 are reported.
    if (uid >= *next) never.push_back(uid);
  }
  return never;
}

Result<std::vector<std::uint32_t>> mark_seen(AppState& state, const Account& account, const ShownUids& shown,
                                             bool seen) {
  // The first seen chooses between adding and removing the flag on the server, the second sets the
  // cached bit to match; the empty optional leaves the starred bit alone.
  return mark(state, account, shown, "\\Seen", seen, seen, std::nullopt);
}

Result<std::vector<std::uint32_t>> mark_flagged(AppState& state, const Account& account, const ShownUids& shown,
                                                bool flagged) {
  return mark(state, account, shown, "\\Flagged", flagged, std::nullopt, flagged);
}

}  // namespace tovra
