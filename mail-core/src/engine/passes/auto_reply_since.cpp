/*
 * Keeps one start time per account as a row among the answered senders, under a reserved key in
 * place of an address. Reading, noting and forgetting all use that key, and noting reads first so
 * that an existing time survives.
 */
#include "engine/passes/auto_reply_since.hpp"

#include "engine/cache/auto_replied.hpp"

namespace tovra {
namespace {

constexpr std::string_view kRead = "SELECT replied_at FROM auto_replied WHERE account_id=?1 AND address=?2";
constexpr std::string_view kForget = "DELETE FROM auto_replied WHERE account_id=?1 AND address=?2";

}  // namespace

Result<std::optional<std::int64_t>> auto_reply_since(CacheConnection& conn, std::string_view account_id) {
  auto statement = conn.prepare(kRead);
  if (!statement) return std::move(statement).take_error();
  statement->bind(1, account_id).bind(2, kAutoReplySinceKey);
  Result<bool> row = statement->step();
  if (!row) return std::move(row).take_error();
  // No row is a normal answer, kept apart from a failed query.
  if (!*row) return std::optional<std::int64_t>{};
  return std::optional<std::int64_t>(statement->column_int64(0));
}

Result<std::int64_t> note_auto_reply_active(CacheConnection& conn, std::string_view account_id, std::int64_t now) {
  Result<std::optional<std::int64_t>> since = auto_reply_since(conn, account_id);
  if (!since) return std::move(since).take_error();
  // The first time stands: noted at 1000, a pass at 1600 still gets 1000, so mail that came
  // between passes stays eligible.
  if (since->has_value()) return **since;
  if (Status noted = record_auto_reply(conn, account_id, kAutoReplySinceKey, now); !noted) {
    return std::move(noted).take_error();
  }
  return now;
}

Status forget_auto_reply_since(CacheConnection& conn, std::string_view account_id) {
  auto statement = conn.prepare(kForget);
  if (!statement) return std::move(statement).take_error();
  statement->bind(1, account_id).bind(2, kAutoReplySinceKey);
  return statement->run();
}

}  // namespace tovra
