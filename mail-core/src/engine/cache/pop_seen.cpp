/*
 * Tracks downloaded POP3 messages by uidl and gives each a number to be stored under. For a new
 * message the order is pop_already_seen, next_pop_uid, record_pop_seen, the last two in one write
 * transaction, because the number is only computed and not reserved. The two forget functions
 * repair rows of older cache layouts and act on all accounts at once.
 */
#include "engine/cache/pop_seen.hpp"

#include <limits>
#include <string>
#include <utility>

#include "engine/cache/row.hpp"

namespace tovra {
namespace {

constexpr std::string_view kSeen = "SELECT 1 FROM pop_seen WHERE account_id=?1 AND uidl=?2";
// Gaps are not filled: numbers 1, 2 and 5 give 6. Deleting the row with the highest number makes
// that number available again.
constexpr std::string_view kNextUid = "SELECT COALESCE(MAX(uid), 0) + 1 FROM pop_seen WHERE account_id=?1";
// Only a uidl recorded before is passed over; a number taken already fails.
constexpr std::string_view kRecord =
    "INSERT INTO pop_seen (account_id, uidl, uid) VALUES (?1,?2,?3) ON CONFLICT (account_id, uidl) DO NOTHING";
// Rows that share their account's number with a row recorded before them.
constexpr std::string_view kForgetSharingANumber =
    "DELETE FROM pop_seen WHERE EXISTS (SELECT 1 FROM pop_seen AS earlier WHERE earlier.account_id = "
    "pop_seen.account_id AND earlier.uid = pop_seen.uid AND earlier.rowid < pop_seen.rowid)";
// Rows whose number is above that of a row of the account recorded after
// them, with no message stored under it.
constexpr std::string_view kForgetRenumbered =
    "DELETE FROM pop_seen WHERE rowid IN (SELECT seen.id FROM (SELECT rowid AS id, account_id, uid, MIN(uid) OVER "
    "(PARTITION BY account_id ORDER BY rowid DESC ROWS BETWEEN UNBOUNDED PRECEDING AND 1 PRECEDING) AS later_least "
    "FROM pop_seen) AS seen WHERE seen.later_least < seen.uid "
    "AND NOT EXISTS (SELECT 1 FROM bodies WHERE bodies.account_id = seen.account_id AND bodies.folder = 'INBOX' "
    "AND bodies.uid = seen.uid) "
    "AND NOT EXISTS (SELECT 1 FROM envelopes WHERE envelopes.account_id = seen.account_id AND envelopes.folder = "
    "'INBOX' AND envelopes.uid = seen.uid))";

}  // namespace

Result<bool> pop_already_seen(CacheConnection& conn, std::string_view account_id, std::string_view uidl) {
  return cache_detail::row_exists(conn, kSeen, account_id, uidl);
}

Result<std::uint32_t> next_pop_uid(CacheConnection& conn, std::string_view account_id) {
  auto s = conn.prepare(kNextUid);
  if (!s) return std::move(s).take_error();
  s->bind(1, account_id);
  auto row = s->step();
  if (!row) return std::move(row).take_error();
  if (!*row || s->column_type(0) != sqlite::ColumnType::integer) return fail(conn.error_message());
  std::int64_t next = s->column_int64(0);
  // Once 4294967295 is taken the sum is 4294967296, which the cast below would turn into 0.
  if (next < 1 || next > std::numeric_limits<std::uint32_t>::max()) {
    return fail("the next message number of this account is beyond the largest UID");
  }
  return static_cast<std::uint32_t>(next);
}

Status record_pop_seen(CacheConnection& conn, std::string_view account_id, std::string_view uidl,
                       std::uint32_t uid) {
  auto s = conn.prepare(kRecord);
  if (!s) return std::move(s).take_error();
  // Success does not tell whether a row was added: for a uidl already recorded, the uid passed
  // here is dropped.
  s->bind(1, account_id).bind(2, uidl).bind(3, std::int64_t{uid});
  return s->run();
}

// Of rows 1, 2 and 3 all numbered 7, only row 1 stays. This has to run before the unique index on
// account and uid is created, which would fail on the duplicates.
Status forget_shared_pop_uids(CacheConnection& conn) { return conn.exec(kForgetSharingANumber); }

// Row order stands for the order of recording. Numbers recorded as 1, 9, 2, 3 mark 9 as out of
// place, since 2 came after it; it goes unless a body or envelope in INBOX uses it. An account's
// last row has nothing after it to compare with and stays.
Status forget_renumbered_pop_uids(CacheConnection& conn) { return conn.exec(kForgetRenumbered); }

}  // namespace tovra
