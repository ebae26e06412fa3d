#pragma once
// One signed-in IMAP session per account, reused by every server operation.
// A pooled operation checks the pooled session (dropped when the server said
// goodbye or closed it while it waited, or when it does not answer a NOOP
// within a few seconds), connects when there is
// none, runs, and when the server ended the session or the connection went
// away under the run, reconnects and runs once more (never after a command
// that may change the mailboxes was sent, never for a command the server
// refused, a reply past a size limit, or a server too slow) — all in the
// account's turn (AccountWork), so one account's
// conversations run one at a time and never wait for another account's, and
// none waits on an earlier one that has not heard from its server for the
// accounts' patience.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>

#include "common/result.hpp"
#include "engine/imap/connect.hpp"
#include "engine/state/app_state.hpp"
#include "engine/state/guarded.hpp"
#include "engine/state/session_pool.hpp"
#include "store/records.hpp"

namespace tovra::imap {

// An operation on the pooled session; it may change `selected`.
using PooledStep = std::function<Status(PooledSession&)>;

// Sends NOOP; the failure is the client's error text.
Status imap_noop(PooledSession& session);

// The account's slot; "connection pool is unavailable" when the pool's own
// lock is broken or there is no pool.
Result<std::shared_ptr<SessionSlot>> session_slot(Guarded<SessionPool>& pool, const std::string& account_id);

// The pooled-operation steps for an account's session, whose slot lock the
// caller holds: liveness check, connect (logging "Connected: {name}
// ({host}:{port})"), run, and when the run failed because the session was
// lost (Session::lost: a BYE, the connection closed or reset) one reconnect
// and one more run — unless the failed run had sent a command that may
// change the mailboxes (Session::sent_unrepeatable), which is never
// repeated, or broke the session on a limit (a reply too large, a server too
// slow), or the time is up. A refusal or a failure of the operation's own is
// the operation's answer. All of it must end within options.operation_limit, or by
// options.deadline (a command's): past that every read and write fails, and
// work not yet begun fails at once with "the operation ran past its time
// limit of {}". Every connection carries options.stop; once it is pulled
// nothing connects again and the session is not kept. Each connection is
// made within options.connect_limit, if set.
Status run_pooled_locked(std::optional<PooledSession>& pooled, const std::filesystem::path& config_dir,
                         const Account& account, std::string_view secret, const PooledStep& operation,
                         const net::StreamOptions& options = {});

// The same in the account's turn (AccountWork::take_turn, after those who
// asked before; "{name} is still busy with an earlier request that its
// server has not answered" once the conversation holding it has heard
// nothing from its server for the accounts' patience; this operation's
// connections tell the turn's heard clock), with the account's stop signal
// for work begun at options.begun: an account changed since then is
// net::kStopped at once, without a connection. Every connection it makes
// (in place of a pooled session that went silent, too) must be made within
// the patience, or the operation fails with "{host}:{port} stopped
// responding — no connection within {patience}" and lets the account go.
// A lock broken by an operation that ended in an exception fails that
// account's operations with "connection pool is unavailable"; an exception
// thrown by `operation` leaves its account's lock broken.
Status run_pooled(Guarded<SessionPool>& pool, const std::filesystem::path& config_dir, const Account& account,
                  std::string_view secret, const PooledStep& operation, const net::StreamOptions& options = {});

// With the state's connection limits and its command's deadline.
inline Status run_pooled(AppState& state, const Account& account, std::string_view secret,
                         const PooledStep& operation) {
  return run_pooled(state.pool, state.config_dir, account, secret, operation, state.connections);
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
    return last->failure();
  }, options);
  if (!done) return std::move(done).take_error();
  return std::move(*last);
}

template <class Operation>
auto run_pooled_for(AppState& state, const Account& account, std::string_view secret, Operation&& operation)
    -> std::invoke_result_t<Operation&, PooledSession&> {
  return run_pooled_for(state.pool, state.config_dir, account, secret, std::forward<Operation>(operation),
                        state.connections);
}

// Ends the account's work (AccountWork::end): the operation under way is
// stopped at once, work begun before never connects again, and the pooled
// session is dropped. Nothing else happens when the pool is unavailable.
void forget_session(Guarded<SessionPool>& pool, const std::string& account_id);
inline void forget_session(AppState& state, const std::string& account_id) {
  forget_session(state.pool, account_id);
}

}  // namespace tovra::imap
