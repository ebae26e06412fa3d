#include "engine/cache/pop_seen.hpp"

#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "engine/cache/row.hpp"

namespace tovra {
namespace {

constexpr std::string_view kSeen = "SELECT 1 FROM pop_seen WHERE account_id=?1 AND uidl=?2";
constexpr std::string_view kNextUid = "SELECT COALESCE(MAX(uid), 0) + 1 FROM pop_seen WHERE account_id=?1";
// Only a uidl recorded before is passed over; a number taken already fails.
constexpr std::string_view kRecord =
    "INSERT INTO pop_seen (account_id, uidl, uid) VALUES (?1,?2,?3) ON CONFLICT (account_id, uidl) DO NOTHING";
// Rows that share their account's number with a row recorded before them.
constexpr std::string_view kSharingANumber =
    "SELECT account_id, uidl FROM pop_seen AS later WHERE EXISTS (SELECT 1 FROM pop_seen AS earlier "
    "WHERE earlier.account_id = later.account_id AND earlier.uid = later.uid AND earlier.rowid < later.rowid) "
    "ORDER BY later.rowid";
constexpr std::string_view kRenumber =
    "UPDATE pop_seen SET uid = (SELECT MAX(uid) + 1 FROM pop_seen WHERE account_id = ?1) "
    "WHERE account_id = ?1 AND uidl = ?2";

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
  if (next < 1 || next > std::numeric_limits<std::uint32_t>::max()) {
    return fail("the next message number of this account is beyond the largest UID");
  }
  return static_cast<std::uint32_t>(next);
}

Status record_pop_seen(CacheConnection& conn, std::string_view account_id, std::string_view uidl,
                       std::uint32_t uid) {
  auto s = conn.prepare(kRecord);
  if (!s) return std::move(s).take_error();
  s->bind(1, account_id).bind(2, uidl).bind(3, std::int64_t{uid});
  return s->run();
}

Status renumber_shared_pop_uids(CacheConnection& conn) {
  std::vector<std::pair<std::string, std::string>> sharing;
  {
    auto s = conn.prepare(kSharingANumber);
    if (!s) return std::move(s).take_error();
    for (;;) {
      auto row = s->step();
      if (!row) return std::move(row).take_error();
      if (!*row) break;
      sharing.emplace_back(s->column_text(0), s->column_text(1));
    }
  }
  for (const auto& [account_id, uidl] : sharing) {
    auto s = conn.prepare(kRenumber);
    if (!s) return std::move(s).take_error();
    s->bind(1, account_id).bind(2, uidl);
    if (auto renumbered = s->run(); !renumbered) return renumbered;
  }
  return {};
}

}  // namespace tovra
