#pragma once
// One signed-in IMAP session per account, reused by every server operation.
// A pooled operation checks the pooled session (NOOP), connects when there is
// none, runs, and on failure reconnects and runs once more.
//
// SessionPool is the bare map; SharedSessionPool is that map behind its lock,
// the way the shared program state keeps it, so that pooled conversations of
// all accounts run one at a time.

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>

#include "common/result.hpp"
#include "engine/imap/connect.hpp"
#include "store/records.hpp"

namespace tovra::imap {

class SessionPool {
 public:
  PooledSession* find(const std::string& account_id);
  void put(const std::string& account_id, PooledSession session);
  std::optional<PooledSession> take(const std::string& account_id);
  bool empty() const { return sessions_.empty(); }

 private:
  std::unordered_map<std::string, PooledSession> sessions_;
};

// An operation on the pooled session; it may change `selected`.
using PooledStep = std::function<Status(PooledSession&)>;

// Sends NOOP; the failure is the client's error text.
Status imap_noop(PooledSession& session);

// The pooled-operation steps for a pool whose lock the caller holds:
// liveness check, connect (logging "Connected: {name} ({host}:{port})"),
// run, and on failure one reconnect and one more run.
Status run_pooled_locked(SessionPool& pool, const std::filesystem::path& config_dir, const Account& account,
                         std::string_view secret, const PooledStep& operation,
                         const net::StreamOptions& options = {});

class SharedSessionPool {
 public:
  // Takes the lock for the whole pooled operation. When an earlier operation
  // ended by an exception while holding it, the pool's state cannot be
  // trusted: "connection pool is unavailable".
  Status run(const std::filesystem::path& config_dir, const Account& account, std::string_view secret,
             const PooledStep& operation, const net::StreamOptions& options = {});

  // The same for an operation with a result.
  template <class Operation>
  auto run_for(const std::filesystem::path& config_dir, const Account& account, std::string_view secret,
               Operation&& operation, const net::StreamOptions& options = {})
      -> std::invoke_result_t<Operation&, PooledSession&> {
    using ResultType = std::invoke_result_t<Operation&, PooledSession&>;
    std::optional<ResultType> last;
    Status done = run(config_dir, account, secret, [&](PooledSession& session) -> Status {
      last.emplace(operation(session));
      if (last->ok()) return {};
      return fail(last->error());
    }, options);
    if (!done) return std::move(done).take_error();
    return std::move(*last);
  }

  // Drops the account's session, logging it out; nothing happens when there
  // is none or when the pool is unavailable.
  void forget_session(const std::string& account_id);

  // For tests and diagnostics: whether the account has a pooled session.
  bool holds(const std::string& account_id);

 private:
  std::mutex mutex_;
  bool poisoned_ = false;
  SessionPool pool_;
};

}  // namespace tovra::imap
