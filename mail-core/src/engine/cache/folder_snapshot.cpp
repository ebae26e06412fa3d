/*
 * Merges one refresh of a folder into the cache: local changes are laid over the rows read, rows
 * outside the window are pruned, and what remains is upserted. One lookup of the changes serves
 * both the overlay and the prune. An error after the prune leaves the deletions in the caller's
 * transaction, to be rolled back there, and the rows vector already altered.
 */
#include "engine/cache/folder_snapshot.hpp"

#include "engine/cache/envelopes.hpp"

namespace tovra {
namespace {

constexpr std::string_view kCachedUids = "SELECT uid FROM envelopes WHERE account_id=?1 AND folder=?2";

Result<std::unordered_set<std::uint32_t>> cached_uids(CacheConnection& conn, std::string_view account_id,
                                                      std::string_view folder) {
  auto s = conn.prepare(kCachedUids);
  if (!s) return std::move(s).take_error();
  s->bind(1, account_id).bind(2, folder);
  std::unordered_set<std::uint32_t> uids;
  for (;;) {
    Result<bool> row = s->step();
    if (!row) return std::move(row).take_error();
    if (!*row) return uids;
    uids.insert(static_cast<std::uint32_t>(s->column_int64(0)));
  }
}

}  // namespace

Result<std::unordered_set<std::uint32_t>> store_folder_snapshot(CacheConnection& conn, std::string_view account_id,
                                                                std::string_view folder,
                                                                const FolderSnapshot& snapshot,
                                                                std::vector<Envelope>& rows) {
  auto changes = local_changes_since(conn, account_id, folder, snapshot.since);
  if (!changes) return std::move(changes).take_error();
  apply_local_changes(*changes, rows);
  std::vector<std::uint32_t> kept = snapshot.window_uids;
  // A row changed after the mark may lie outside the window; the prune would delete it unless its
  // UID is kept too.
  for (const auto& [uid, change] : *changes) kept.push_back(uid);
  if (Status pruned = prune_folder_envelopes(conn, account_id, folder, kept, snapshot.uid_next); !pruned) {
    return std::move(pruned).take_error();
  }
  // Read before the upsert, after which each row would look known. With UIDs 5 and 7 to store and
  // only 5 cached, fresh becomes {7}.
  auto known = cached_uids(conn, account_id, folder);
  if (!known) return known;
  std::unordered_set<std::uint32_t> fresh;
  for (const Envelope& row : rows) {
    if (!known->count(row.uid)) fresh.insert(row.uid);
  }
  if (Status stored = upsert_envelopes(conn, rows); !stored) return std::move(stored).take_error();
  return fresh;
}

}  // namespace tovra
