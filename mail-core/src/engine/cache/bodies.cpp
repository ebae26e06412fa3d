/*
 * Stores, finds and discards the raw text of messages in SQLite, each row addressed by account,
 * folder and UID. The two lookups report a failed query as a plain miss, while the functions that
 * write or delete hand the error back to the caller. The time stamped on a row when it is stored
 * is what trimming later sorts by, so storing and trimming depend on each other through
 * `fetched_at`.
 */
#include "engine/cache/bodies.hpp"

#include "engine/cache/row.hpp"
#include "store/store_io.hpp"

namespace tovra {
namespace {

constexpr std::string_view kSelectBody = "SELECT raw FROM bodies WHERE account_id=?1 AND folder=?2 AND uid=?3";
// The blob test matches the type check in load_cached_body, so a row whose value is not a blob
// counts as absent in both.
constexpr std::string_view kHasBody =
    "SELECT 1 FROM bodies WHERE account_id=?1 AND folder=?2 AND uid=?3 AND typeof(raw)='blob'";
constexpr std::string_view kStoreBody =
    "INSERT OR REPLACE INTO bodies (account_id, folder, uid, raw, fetched_at) VALUES (?1,?2,?3,?4,?5)";
constexpr std::string_view kDeleteFolderBodies = "DELETE FROM bodies WHERE account_id=?1 AND folder=?2";
// A POP3 message's body is the only copy we can ever have (the server may
// have deleted it), so trimming keeps the newest `keep` bodies of IMAP
// accounts and never removes a body that the POP3 download stored.
constexpr std::string_view kTrimBodies =
    "DELETE FROM bodies WHERE rowid IN (SELECT b.rowid FROM bodies b WHERE NOT (b.folder = 'INBOX' AND EXISTS "
    "(SELECT 1 FROM pop_seen p WHERE p.account_id = b.account_id AND p.uid = b.uid)) "
    "ORDER BY b.fetched_at DESC LIMIT -1 OFFSET ?1)";

}  // namespace

std::optional<std::string> load_cached_body(CacheConnection& conn, std::string_view account_id,
                                            std::string_view folder, std::uint32_t uid) {
  auto s = conn.prepare(kSelectBody);
  if (!s) return std::nullopt;
  s->bind(1, account_id).bind(2, folder).bind(3, std::int64_t{uid});
  auto row = s->step();
  if (!row || !row.value()) return std::nullopt;
  if (s->column_type(0) != sqlite::ColumnType::blob) return std::nullopt;
  return s->column_blob(0);
}

bool has_cached_body(CacheConnection& conn, std::string_view account_id, std::string_view folder, std::uint32_t uid) {
  auto s = conn.prepare(kHasBody);
  if (!s) return false;
  s->bind(1, account_id).bind(2, folder).bind(3, std::int64_t{uid});
  auto row = s->step();
  return row && row.value();
}

// Storing a body again renews its `fetched_at`, so trim_bodies then ranks it among the newest.
Status store_body(CacheConnection& conn, std::string_view account_id, std::string_view folder, std::uint32_t uid,
                  std::string_view raw) {
  auto s = conn.prepare(kStoreBody);
  if (!s) return std::move(s).take_error();
  s->bind(1, account_id).bind(2, folder).bind(3, std::int64_t{uid}).bind_blob(4, raw).bind(5, unix_now());
  return s->run();
}

Status delete_folder_bodies(CacheConnection& conn, std::string_view account_id, std::string_view folder) {
  auto s = conn.prepare(kDeleteFolderBodies);
  if (!s) return std::move(s).take_error();
  s->bind(1, account_id).bind(2, folder);
  return s->run();
}

// `keep` is bound as the OFFSET, and LIMIT -1 means no upper limit, so the newest `keep` rows are
// skipped and the rest deleted. With keep = 2 and bodies fetched at 50, 40, 30 and 20, those of 30
// and 20 go. The POP3 bodies are filtered out before the offset applies, so they do not use up
// places in `keep`; 0 deletes every body that passes the filter.
Status trim_bodies(CacheConnection& conn, std::uint32_t keep) {
  auto s = conn.prepare(kTrimBodies);
  if (!s) return std::move(s).take_error();
  s->bind(1, std::int64_t{keep});
  return s->run();
}

}  // namespace tovra
