/*
 * Logs flag changes and removals as numbered rows, and replays those after a given mark onto rows
 * read from the server. A refresh takes latest_change_mark first, then passes that mark to
 * local_changes_since and the result to apply_local_changes. The sequence number decides which
 * changes count, while the wall clock only decides how long they are kept and whether a mark is
 * still usable.
 */
#include "engine/cache/local_changes.hpp"

#include <ctime>

#include "engine/cache/row.hpp"

namespace tovra {
namespace {

using cache_detail::Row;

// An emptied table gives 0, which is still below each later change, since AUTOINCREMENT does not
// hand out a number again.
constexpr std::string_view kLatest = "SELECT COALESCE(MAX(seq), 0) FROM local_changes";
constexpr std::string_view kInsertChange =
    "INSERT INTO local_changes (account_id, folder, uid, seen, flagged, removed, made_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)";
constexpr std::string_view kForgetOlder = "DELETE FROM local_changes WHERE made_at < ?1";
constexpr std::string_view kSince =
    "SELECT uid, seen, flagged, removed FROM local_changes WHERE account_id = ?1 AND folder = ?2 AND seq > ?3 "
    "ORDER BY seq";

std::int64_t now_seconds() { return static_cast<std::int64_t>(std::time(nullptr)); }

// An unset value is left unbound, which SQLite stores as NULL: the change did not touch that flag.
// False is stored as 0, a flag that was cleared.
void bind_optional(sqlite::Statement& s, int index, std::optional<bool> value) {
  if (value) s.bind(index, std::int64_t{*value ? 1 : 0});
}

std::optional<bool> optional_bool(const sqlite::Statement& s, int index) {
  if (s.column_type(index) == sqlite::ColumnType::null) return std::nullopt;
  return s.column_int64(index) != 0;
}

// Unset parts of the later change leave the earlier ones alone: seen=true followed by
// flagged=false gives both. Removal sticks, so a flag change after it does not bring the row back.
void merge(LocalChange& into, const LocalChange& later) {
  if (later.seen) into.seen = later.seen;
  if (later.flagged) into.flagged = later.flagged;
  into.removed = into.removed || later.removed;
}

}  // namespace

Result<ChangeMark> latest_change_mark(CacheConnection& conn) {
  auto s = conn.prepare(kLatest);
  if (!s) return std::move(s).take_error();
  auto row = s->step();
  if (!row) return std::move(row).take_error();
  return ChangeMark{*row ? s->column_int64(0) : 0, now_seconds()};
}

Status note_local_change(CacheConnection& conn, std::string_view account_id, std::string_view folder,
                         const std::vector<std::uint32_t>& uids, const LocalChange& change) {
  const std::int64_t now = now_seconds();
  {
    auto forget = conn.prepare(kForgetOlder);
    if (!forget) return std::move(forget).take_error();
    forget->bind(1, now - kLocalChangesKeptSeconds);
    if (Status done = forget->run(); !done) return done;
  }
  auto s = conn.prepare(kInsertChange);
  if (!s) return std::move(s).take_error();
  // The same change goes to each UID, so a flag left unbound on the first pass stays NULL on the
  // rest.
  for (std::uint32_t uid : uids) {
    s->bind(1, account_id).bind(2, folder).bind(3, std::int64_t{uid});
    bind_optional(*s, 4, change.seen);
    bind_optional(*s, 5, change.flagged);
    s->bind(6, std::int64_t{change.removed ? 1 : 0}).bind(7, now);
    if (Status written = s->run(); !written) return written;
    // SQLite refuses new bindings on a statement that has run until it is reset.
    s->reset();
  }
  return {};
}

Result<std::map<std::uint32_t, LocalChange>> local_changes_since(CacheConnection& conn, std::string_view account_id,
                                                                 std::string_view folder, const ChangeMark& since) {
  // This uses the same limit as the deletion in note_local_change. With a mark taken at 1000, a
  // change made at 1000 can be deleted from 4601 on, and by then the mark is 3601 seconds old and
  // refused, so a gap in the log is not taken for no changes.
  if (now_seconds() - since.taken_at > kLocalChangesKeptSeconds) {
    return fail("the refresh took longer than the changes made meanwhile are remembered, so it was not stored");
  }
  auto s = conn.prepare(kSince);
  if (!s) return std::move(s).take_error();
  s->bind(1, account_id).bind(2, folder).bind(3, since.seq);
  std::map<std::uint32_t, LocalChange> changes;
  for (;;) {
    auto row = s->step();
    if (!row) return std::move(row).take_error();
    if (!*row) return changes;
    Row r(*s);
    const std::uint32_t uid = r.unsigned32(0);
    const bool removed = r.integer(3) != 0;
    if (!r.ok()) return r.error();
    // A UID's first change merges into an empty entry made by the map. The result depends on
    // kSince returning rows in seq order.
    merge(changes[uid], LocalChange{optional_bool(*s, 1), optional_bool(*s, 2), removed});
  }
}

void apply_local_changes(const std::map<std::uint32_t, LocalChange>& changes, std::vector<Envelope>& rows) {
  if (changes.empty()) return;
  std::erase_if(rows, [&](const Envelope& row) {
    auto found = changes.find(row.uid);
    return found != changes.end() && found->second.removed;
  });
  // Only the flags a change set are overwritten; the others keep the server's value. Changes to
  // UIDs not among the rows have no effect.
  for (Envelope& row : rows) {
    auto found = changes.find(row.uid);
    if (found == changes.end()) continue;
    if (found->second.seen) row.seen = *found->second.seen;
    if (found->second.flagged) row.flagged = *found->second.flagged;
  }
}

}  // namespace tovra
