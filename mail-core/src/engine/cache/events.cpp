/*
 * Holds calendar events as ready-made JSON beside the start and end times that queries filter on.
 * An account's events are replaced as a whole, while reading goes across all accounts by time
 * window. The JSON is passed through unparsed, so the times in an EventRow have to agree with
 * those inside its text.
 */
#include "engine/cache/events.hpp"

#include "engine/cache/row.hpp"

namespace tovra {
namespace {

constexpr std::string_view kDeleteAccount = "DELETE FROM events WHERE account_id = ?1";
constexpr std::string_view kInsert =
    "INSERT OR REPLACE INTO events (account_id, uid, json, starts_at, ends_at) VALUES (?1,?2,?3,?4,?5)";
constexpr std::string_view kWindow =
    "SELECT json FROM events WHERE ends_at >= ?1 AND starts_at <= ?2 ORDER BY starts_at";

}  // namespace

// The old rows are deleted inside the transaction, so a failing insert brings them back. An empty
// list simply clears the account.
Status replace_account_events(CacheConnection& conn, std::string_view account_id,
                              const std::vector<EventRow>& events) {
  auto tx = sqlite::Transaction::begin(conn);
  if (!tx) return std::move(tx).take_error();
  if (auto cleared = cache_detail::run_for_account(conn, kDeleteAccount, account_id); !cleared) return cleared;
  auto s = conn.prepare(kInsert);
  if (!s) return std::move(s).take_error();
  for (const auto& event : events) {
    s->bind(1, account_id).bind(2, event.uid).bind(3, event.json).bind(4, event.starts_at).bind(5, event.ends_at);
    if (auto stored = s->run(); !stored) return stored;
    s->reset();
  }
  return tx->commit();
}

// Both ends count as inside. For the window 100 to 200, events running 50 to 100 and 200 to 300
// are returned, but not one running 50 to 99.
Result<std::vector<std::string>> events_in_window(CacheConnection& conn, std::int64_t from, std::int64_t to) {
  auto s = conn.prepare(kWindow);
  if (!s) return std::move(s).take_error();
  s->bind(1, from).bind(2, to);
  std::vector<std::string> out;
  for (;;) {
    auto row = s->step();
    if (!row) return std::move(row).take_error();
    if (!row.value()) return out;
    cache_detail::Row r(*s);
    std::string text = r.text(0);
    if (!r.ok()) return r.error();
    out.push_back(std::move(text));
  }
}

}  // namespace tovra
