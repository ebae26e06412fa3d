#pragma once
// One signed-in IMAP session per account, reused by every server operation.
// A pooled operation checks the pooled session (NOOP), connects when there is
// none, runs, and on failure reconnects and runs once more (never after an
// APPEND or COPY reached the server) — all while holding
// the pool's lock, so pooled conversations of all accounts run one at a time.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>

#include "common/result.hpp"
#include "engine/imap/connect.hpp"
#include "engine/state/app_state.hpp"
#include "engine/state/guarded.hpp"
#include "store/records.hpp"

namespace tovra {

// Account id to its signed-in session. Not locked itself: the shared state
// keeps it behind its lock (AppState::pool).
struct SessionPool {
  imap::PooledSession* find(const std::string& account_id);
  void put(const std::string& account_id, imap::PooledSession session);
  std::optional<imap::PooledSession> take(const std::string& account_id);
  bool holds(const std::string& account_id) const { return sessions.count(account_id) > 0; }

  std::unordered_map<std::string, imap::PooledSession> sessions;
};

}  // namespace tovra

namespace tovra::imap {

// An operation on the pooled session; it may change `selected`.
using PooledStep = std::function<Status(PooledSession&)>;

// Sends NOOP; the failure is the client's error text.
Status imap_noop(PooledSession& session);

// The pooled-operation steps for a pool whose lock the caller holds:
// liveness check, connect (logging "Connected: {name} ({host}:{port})"),
// run, and on failure one reconnect and one more run — unless the failed run
// had sent an APPEND or COPY, which is never repeated, or the operation's
// time is up. All of it must end within options.operation_limit (or by
// options.deadline): past that every read and write fails, and the lock is
// given up.
Status run_pooled_locked(SessionPool& pool, const std::filesystem::path& config_dir, const Account& account,
                         std::string_view secret, const PooledStep& operation,
                         const net::StreamOptions& options = {});

// The same, taking the pool's lock for the whole operation. A lock broken by
// an operation that ended in an exception fails with "connection pool is
// unavailable"; an exception thrown by `operation` leaves the lock broken.
Status run_pooled(Guarded<SessionPool>& pool, const std::filesystem::path& config_dir, const Account& account,
                  std::string_view secret, const PooledStep& operation, const net::StreamOptions& options = {});

inline Status run_pooled(AppState& state, const Account& account, std::string_view secret,
                         const PooledStep& operation, const net::StreamOptions& options = {}) {
  return run_pooled(state.pool, state.config_dir, account, secret, operation, options);
}

// run_pooled for an operation with a result: the result of its last run.
template <class Operation>
auto run_pooled_for(Guarded<SessionPool>& pool, const std::filesystem::path& config_dir, const Account& account,
                    std::string_view secret, Operation&& operation, const net::StreamOptions& options = {})
    -> std::invoke_result_t<Operation&, PooledSession&> {
  using ResultType = std::invoke_result_t<Operation&, PooledSession&>;
  std::optional<ResultType> last;
  Status done = run_pooled(pool, config_dir, account, secret, [&](PooledSession& session) -> Status {
    last.emplace(operation(session));
    if (last->ok()) return {};
    return fail(last->error());
  }, options);
  if (!done) return std::move(done).take_error();
  return std::move(*last);
}

// Drops the account's session, logging it out; nothing happens when there is
// none or when the pool is unavailable.
void forget_session(Guarded<SessionPool>& pool, const std::string& account_id);
inline void forget_session(AppState& state, const std::string& account_id) {
  forget_session(state.pool, account_id);
}

}  // namespace tovra::imap
