/*
 * Reads and changes the cached message summaries that make up a folder's list. An Envelope's flags
 * are packed into one integer column and its recipients into one JSON text column; bind_envelope
 * and map_envelope_row are the two directions of that conversion. Functions that touch several
 * rows run in one transaction and return before the commit on failure, so nothing of a failed call
 * stays. Deletions and flag changes of single messages also leave a local change note in that same
 * transaction, whereas upserts and pruning leave none.
 */
#include "engine/cache/envelopes.hpp"

#include <algorithm>
#include <optional>

#include "common/json.hpp"
#include "engine/cache/local_changes.hpp"
#include "engine/cache/row.hpp"
#include "engine/cache/stored_contacts.hpp"
#include "message/contact_json.hpp"

namespace tovra {
namespace {

using cache_detail::Row;

// Rows marked \Deleted (16 is envelope_flag::deleted) are on their way out:
// a server without UIDPLUS may keep them, but they are never shown.
constexpr std::string_view kSelectPage =
    "SELECT uid, message_id, thread_id, subject, from_name, from_addr, to_json, date, size, flags, preview "
    "FROM envelopes WHERE account_id = ?1 AND folder = ?2 AND (flags & 16) = 0 ORDER BY date DESC LIMIT ?3";
// The query above spells the bit out as the literal 16, so the build stops if the constant is
// changed without it.
static_assert(envelope_flag::deleted == 16);

// On a conflict only the flags and a non-empty preview are taken from the new row. A summary that
// arrives without a preview therefore does not wipe the one already stored.
constexpr std::string_view kUpsert =
    "INSERT INTO envelopes (account_id, folder, uid, message_id, thread_id, subject, from_name, from_addr, "
    "to_json, date, size, flags, preview) VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13) "
    "ON CONFLICT (account_id, folder, uid) DO UPDATE SET flags = excluded.flags, "
    "preview = CASE WHEN excluded.preview <> '' THEN excluded.preview ELSE envelopes.preview END";

constexpr std::string_view kDeleteEnvelope = "DELETE FROM envelopes WHERE account_id=?1 AND folder=?2 AND uid=?3";
constexpr std::string_view kDeleteBody = "DELETE FROM bodies WHERE account_id=?1 AND folder=?2 AND uid=?3";
constexpr std::string_view kSelectFlags = "SELECT flags FROM envelopes WHERE account_id=?1 AND folder=?2 AND uid=?3";
constexpr std::string_view kUpdateFlags = "UPDATE envelopes SET flags=?1 WHERE account_id=?2 AND folder=?3 AND uid=?4";
constexpr std::string_view kDeleteFolder = "DELETE FROM envelopes WHERE account_id=?1 AND folder=?2";
// The kept UIDs go in as one bound JSON list rather than spliced into the
// text, so the statement is always the same and is compiled once.
constexpr std::string_view kPrune =
    "DELETE FROM envelopes WHERE account_id = ?1 AND folder = ?2 "
    "AND uid NOT IN (SELECT value FROM json_each(?3)) AND (?4 = 0 OR uid < ?4)";

// Text that cannot be parsed gives an empty list instead of an error, so one bad recipient column
// does not make the whole page fail.
std::vector<MessageContact> read_to_json(std::string_view text) {
  auto parsed = read_stored_contacts(text);
  return parsed ? std::move(parsed).value() : std::vector<MessageContact>{};
}

std::string write_to_json(const std::vector<MessageContact>& to) { return compact_message_contacts(to); }

// The column numbers follow the SELECT list of kSelectPage, and a change to one needs the same
// change in the other. The account and folder are not selected; they come from the arguments that
// filtered the query.
Result<Envelope> map_envelope_row(const sqlite::Statement& s, std::string_view account_id, std::string_view folder) {
  Row row(s);
  Envelope e;
  e.account_id = account_id;
  e.folder = folder;
  e.uid = row.unsigned32(0);
  e.message_id = row.text(1);
  e.thread_id = row.text(2);
  e.subject = row.text(3);
  e.from.name = row.text(4);
  e.from.address = row.text(5);
  std::string_view to_json = row.text_view(6);  // read before the statement steps on
  e.date = row.integer(7);
  e.size = row.unsigned32(8);
  std::uint32_t flags = row.unsigned32(9);
  e.preview = row.text(10);
  // The reads above are checked once, here, before the recipients are parsed and the flags
  // unpacked from values that might not have been read.
  if (!row.ok()) return row.error();
  e.to = read_to_json(to_json);
  unpack_flags(flags, e);
  return e;
}

// The positions follow the column list of kUpsert. The flags go in packed, as the counterpart of
// unpack_flags in map_envelope_row.
void bind_envelope(sqlite::Statement& s, const Envelope& e) {
  s.bind(1, e.account_id)
      .bind(2, e.folder)
      .bind(3, std::int64_t{e.uid})
      .bind(4, e.message_id)
      .bind(5, e.thread_id)
      .bind(6, e.subject)
      .bind(7, e.from.name)
      .bind(8, e.from.address)
      .bind(9, write_to_json(e.to))
      .bind(10, e.date)
      .bind(11, std::int64_t{e.size})
      .bind(12, std::int64_t{pack_flags(e)})
      .bind(13, e.preview);
}

// Runs one of the "… WHERE account_id=?1 AND folder=?2 AND uid=?3" statements.
Status run_for_uid(CacheConnection& conn, std::string_view sql, std::string_view account_id, std::string_view folder,
                   std::uint32_t uid) {
  auto s = conn.prepare(sql);
  if (!s) return std::move(s).take_error();
  s->bind(1, account_id).bind(2, folder).bind(3, std::int64_t{uid});
  return s->run();
}

}  // namespace

// One unreadable row fails the whole call, and the rows gathered so far are dropped with it.
Result<std::vector<Envelope>> cached_envelopes(CacheConnection& conn, std::string_view account_id,
                                               std::string_view folder, std::uint32_t limit) {
  auto s = conn.prepare(kSelectPage);
  if (!s) return std::move(s).take_error();
  s->bind(1, account_id).bind(2, folder).bind(3, std::int64_t{limit});
  std::vector<Envelope> out;
  // Room for a usual page at once; a limit meant as "all rows" reserves no more.
  constexpr std::uint32_t kMostReserved = 1024;
  out.reserve(std::min(limit, kMostReserved));
  for (;;) {
    auto row = s->step();
    if (!row) return std::move(row).take_error();
    if (!row.value()) return out;
    auto envelope = map_envelope_row(*s, account_id, folder);
    if (!envelope) return std::move(envelope).take_error();
    out.push_back(std::move(envelope).value());
  }
}

// One prepared statement serves all rows. An empty list is no special case: it begins and commits
// a transaction that changes nothing.
Status upsert_envelopes(CacheConnection& conn, const std::vector<Envelope>& envelopes) {
  auto tx = sqlite::Transaction::begin(conn);
  if (!tx) return std::move(tx).take_error();
  auto s = conn.prepare(kUpsert);
  if (!s) return std::move(s).take_error();
  for (const auto& e : envelopes) {
    bind_envelope(*s, e);
    if (auto stored = s->run(); !stored) {
      return fail_again(stored, "could not cache a message: " + stored.error());  // the transaction rolls back
    }
    // SQLite accepts new bindings only on a statement that has been reset, so this comes before
    // the next bind_envelope.
    s->reset();
  }
  return tx->commit();
}

// The envelope, its body and the note of the removal go together. A UID without rows deletes
// nothing but is still noted.
Status delete_cached_message(CacheConnection& conn, std::string_view account_id, std::string_view folder,
                             const std::vector<std::uint32_t>& uids) {
  if (uids.empty()) return {};
  auto tx = sqlite::Transaction::begin(conn);
  if (!tx) return std::move(tx).take_error();
  for (std::uint32_t uid : uids) {
    if (auto gone = run_for_uid(conn, kDeleteEnvelope, account_id, folder, uid); !gone) return gone;
    if (auto gone = run_for_uid(conn, kDeleteBody, account_id, folder, uid); !gone) return gone;
  }
  if (Status noted = note_local_change(conn, account_id, folder, uids, LocalChange{.removed = true}); !noted) {
    return noted;
  }
  // Until this commit, each early return above leaves the rows and the notes as they were.
  return tx->commit();
}

// The flags are read, changed and written back per UID, so bits this function does not know of
// survive. An empty optional leaves its bit alone; with both empty, existing rows are rewritten
// with the same value.
Status update_cached_flags(CacheConnection& conn, std::string_view account_id, std::string_view folder,
                           const std::vector<std::uint32_t>& uids, std::optional<bool> seen,
                           std::optional<bool> flagged) {
  if (uids.empty()) return {};
  // Taken before the first read: a read transaction that another program's
  // write overtook could not write at all.
  auto tx = sqlite::Transaction::begin_immediate(conn);
  if (!tx) return std::move(tx).take_error();
  for (std::uint32_t uid : uids) {
    std::int64_t flags = 0;
    {
      // The inner scope ends the reading statement before the update of the same row is prepared;
      // only the integer `flags` is carried out of it.
      auto s = conn.prepare(kSelectFlags);
      if (!s) return std::move(s).take_error();
      s->bind(1, account_id).bind(2, folder).bind(3, std::int64_t{uid});
      auto row = s->step();
      if (!row) return std::move(row).take_error();
      // Skips just the update; the UID is still in the list handed to note_local_change.
      if (!row.value()) continue;
      Row r(*s);
      flags = r.integer(0);
      if (!r.ok()) return r.error();
    }
    // With seen as bit 1 and flagged as bit 2, stored flags of 18 (16 + 2) with seen = true and
    // flagged = false become 19 and then 17: bit 16 is untouched.
    auto set_bit = [&flags](std::int64_t bit, std::optional<bool> on) {
      if (on) flags = *on ? (flags | bit) : (flags & ~bit);
    };
    set_bit(envelope_flag::seen, seen);
    set_bit(envelope_flag::flagged, flagged);
    auto s = conn.prepare(kUpdateFlags);
    if (!s) return std::move(s).take_error();
    s->bind(1, flags).bind(2, account_id).bind(3, folder).bind(4, std::int64_t{uid});
    if (auto written = s->run(); !written) return written;
  }
  // A UID without a row is noted too: a refresh may be about to store it.
  if (Status noted = note_local_change(conn, account_id, folder, uids, LocalChange{seen, flagged}); !noted) {
    return noted;
  }
  return tx->commit();
}

// Removes envelope rows only; the folder's bodies have their own function, delete_folder_bodies.
Status delete_folder_envelopes(CacheConnection& conn, std::string_view account_id, std::string_view folder) {
  auto s = conn.prepare(kDeleteFolder);
  if (!s) return std::move(s).take_error();
  s->bind(1, account_id).bind(2, folder);
  return s->run();
}

// With rows 3, 5, 7, 9 and 10, kept_uids {5, 9} and below_uid 8, rows 3 and 7 are deleted: 9 is
// kept by the list and 10 lies outside the range. With below_uid 0, row 10 goes as well. The bound
// is exclusive, so a row whose UID equals below_uid stays. Bodies and local change notes are not
// touched.
Status prune_folder_envelopes(CacheConnection& conn, std::string_view account_id, std::string_view folder,
                              const std::vector<std::uint32_t>& kept_uids, std::uint32_t below_uid) {
  json::Value list = json::Value::array();
  for (std::uint32_t uid : kept_uids) list.push_back(uid);
  auto s = conn.prepare(kPrune);
  if (!s) return std::move(s).take_error();
  s->bind(1, account_id).bind(2, folder).bind(3, json::compact(list)).bind(4, std::int64_t{below_uid});
  return s->run();
}

}  // namespace tovra
