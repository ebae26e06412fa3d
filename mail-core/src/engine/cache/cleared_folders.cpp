/*
 * Drops what the cache holds of a folder or of a whole account's mail, and leaves a note for each
 * folder whose UIDs can no longer be relied on. The note outlives the rows: folder_cleared looks
 * for it, and forget_cleared_folder takes it away. Neither clearing function opens a transaction
 * or undoes anything itself. Both stop at the first failing statement, so all-or-nothing behaviour
 * comes from the transaction around the call.
 */
#include "engine/cache/cleared_folders.hpp"

#include <array>

#include "engine/cache/row.hpp"

namespace tovra {
namespace {

constexpr std::string_view kNote = "INSERT OR IGNORE INTO cleared_folders (account_id, folder) VALUES (?1, ?2)";
constexpr std::string_view kFind = "SELECT 1 FROM cleared_folders WHERE account_id = ?1 AND folder = ?2";
constexpr std::string_view kForget = "DELETE FROM cleared_folders WHERE account_id = ?1 AND folder = ?2";

// Each statement takes the account as ?1 and the folder as ?2, because run_for_folder binds just
// these two. A new table keyed by folder needs an entry here and one in kAccountRows.
constexpr std::array<std::string_view, 5> kFolderRows = {
    "DELETE FROM envelopes WHERE account_id = ?1 AND folder = ?2",
    "DELETE FROM bodies WHERE account_id = ?1 AND folder = ?2",
    "DELETE FROM folder_state WHERE account_id = ?1 AND folder = ?2",
    "DELETE FROM left_marked WHERE account_id = ?1 AND folder = ?2",
    "DELETE FROM local_changes WHERE account_id = ?1 AND folder = ?2",
};

// Every folder the account has rows of is noted first, then the rows go.
constexpr std::string_view kNoteAll =
    "INSERT OR IGNORE INTO cleared_folders (account_id, folder) "
    "SELECT account_id, folder FROM folder_state WHERE account_id = ?1 "
    "UNION SELECT account_id, folder FROM envelopes WHERE account_id = ?1";
// Beyond the tables in kFolderRows, this also empties `pop_seen` and `known_folders`.
// `cleared_folders` is left out on purpose of the order above: the notes just written must
// survive.
constexpr std::array<std::string_view, 7> kAccountRows = {
    "DELETE FROM envelopes WHERE account_id = ?1",     "DELETE FROM bodies WHERE account_id = ?1",
    "DELETE FROM folder_state WHERE account_id = ?1",  "DELETE FROM pop_seen WHERE account_id = ?1",
    "DELETE FROM known_folders WHERE account_id = ?1", "DELETE FROM left_marked WHERE account_id = ?1",
    "DELETE FROM local_changes WHERE account_id = ?1",
};

Status run_for_folder(CacheConnection& conn, std::string_view sql, std::string_view account_id,
                      std::string_view folder) {
  auto s = conn.prepare(sql);
  if (!s) return std::move(s).take_error();
  s->bind(1, account_id).bind(2, folder);
  return s->run();
}

}  // namespace

// The note is written last, after five deletes. A failure in between returns with some rows
// already deleted and no note, which the caller's transaction has to roll back.
Status clear_folder(CacheConnection& conn, std::string_view account_id, std::string_view folder) {
  for (auto sql : kFolderRows) {
    if (Status done = run_for_folder(conn, sql, account_id, folder); !done) return done;
  }
  return run_for_folder(conn, kNote, account_id, folder);
}

Status clear_account_mail(CacheConnection& conn, std::string_view account_id) {
  // This has to run before the deletes, since it reads the folder names from `folder_state` and
  // `envelopes`, which the loop empties.
  if (Status noted = cache_detail::run_for_account(conn, kNoteAll, account_id); !noted) return noted;
  for (auto sql : kAccountRows) {
    if (Status done = cache_detail::run_for_account(conn, sql, account_id); !done) return done;
  }
  return {};
}

Result<bool> folder_cleared(CacheConnection& conn, std::string_view account_id, std::string_view folder) {
  return cache_detail::row_exists(conn, kFind, account_id, folder);
}

// Deleting a note that does not exist succeeds too, so this can be called after any listing
// without asking folder_cleared first.
Status forget_cleared_folder(CacheConnection& conn, std::string_view account_id, std::string_view folder) {
  return run_for_folder(conn, kForget, account_id, folder);
}

}  // namespace tovra
