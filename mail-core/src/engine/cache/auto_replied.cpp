/*
 * Remembers which addresses an account has auto-replied to, by looking up, adding and clearing
 * rows keyed on account and address.
 */
#include "engine/cache/auto_replied.hpp"

#include "engine/cache/row.hpp"

namespace tovra {
namespace {

// The time of the reply is not consulted, so an old reply counts as much as a recent one until the
// account's rows are cleared.
constexpr std::string_view kReplied = "SELECT 1 FROM auto_replied WHERE account_id=?1 AND address=?2";
constexpr std::string_view kRecord =
    "INSERT OR REPLACE INTO auto_replied (account_id, address, replied_at) VALUES (?1,?2,?3)";
constexpr std::string_view kClear = "DELETE FROM auto_replied WHERE account_id = ?1";

}  // namespace

Result<bool> already_auto_replied(CacheConnection& conn, std::string_view account_id, std::string_view address) {
  return cache_detail::row_exists(conn, kReplied, account_id, address);
}

// Does not look for an earlier reply itself; callers ask already_auto_replied first.
Status record_auto_reply(CacheConnection& conn, std::string_view account_id, std::string_view address,
                         std::int64_t replied_at) {
  auto s = conn.prepare(kRecord);
  if (!s) return std::move(s).take_error();
  s->bind(1, account_id).bind(2, address).bind(3, replied_at);
  return s->run();
}

Status clear_auto_replied(CacheConnection& conn, std::string_view account_id) {
  return cache_detail::run_for_account(conn, kClear, account_id);
}

}  // namespace tovra
