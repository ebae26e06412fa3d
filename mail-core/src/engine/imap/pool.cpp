#include "engine/imap/pool.hpp"

#include <chrono>

#include "store/log.hpp"

namespace tovra {

imap::PooledSession* SessionPool::find(const std::string& account_id) {
  auto found = sessions.find(account_id);
  return found == sessions.end() ? nullptr : &found->second;
}

void SessionPool::put(const std::string& account_id, imap::PooledSession session) {
  sessions.insert_or_assign(account_id, std::move(session));
}

std::optional<imap::PooledSession> SessionPool::take(const std::string& account_id) {
  auto found = sessions.find(account_id);
  if (found == sessions.end()) return std::nullopt;
  imap::PooledSession session = std::move(found->second);
  sessions.erase(found);
  return session;
}

}  // namespace tovra

namespace tovra::imap {

Status imap_noop(PooledSession& session) { return session.session.noop(); }

Status run_pooled_locked(SessionPool& pool, const std::filesystem::path& config_dir, const Account& account,
                         std::string_view secret, const PooledStep& operation, const net::StreamOptions& options) {
  // One clock for the whole operation, a reconnect and its second run
  // included, so the pool is free again by its deadline whatever the server
  // does.
  net::StreamOptions timed = options;
  timed.deadline = options.deadline.value_or(std::chrono::steady_clock::now() + options.operation_limit);
  if (PooledSession* pooled = pool.find(account.id)) {
    pooled->session.start_operation(timed.deadline);
    if (!imap_noop(*pooled)) pool.take(account.id);  // dropped: the socket closes without LOGOUT
  }
  if (!pool.find(account.id)) {
    Result<PooledSession> connected = connect_imap(account, secret, timed);
    if (!connected) return std::move(connected).take_error();
    append_log(config_dir, "Connected: " + account.name + " (" + account.incoming.host + ":" +
                               std::to_string(account.incoming.port) + ")");
    pool.put(account.id, std::move(connected).value());
  }

  PooledSession& pooled = *pool.find(account.id);
  pooled.session.forget_unrepeatable();
  Status first = operation(pooled);
  if (first) return first;

  // An APPEND or COPY the server may already have done is never sent again:
  // a second run could file the message twice. Nor is an operation that ran
  // out of time: there is none left for a second run.
  const bool may_repeat =
      !pooled.session.sent_unrepeatable() && std::chrono::steady_clock::now() < *timed.deadline;
  pool.take(account.id);
  if (!may_repeat) return first;
  Result<PooledSession> reconnected = connect_imap(account, secret, timed);
  if (!reconnected) return fail(first.error() + " (reconnecting also failed: " + reconnected.error() + ")");
  PooledSession session = std::move(reconnected).value();
  Status second = operation(session);
  pool.put(account.id, std::move(session));
  return second;
}

Status run_pooled(Guarded<SessionPool>& pool, const std::filesystem::path& config_dir, const Account& account,
                  std::string_view secret, const PooledStep& operation, const net::StreamOptions& options) {
  auto locked = pool.lock();
  if (!locked) return std::move(locked).take_error();
  return run_pooled_locked(**locked, config_dir, account, secret, operation, options);
}

void forget_session(Guarded<SessionPool>& pool, const std::string& account_id) {
  auto locked = pool.lock();
  if (!locked) return;
  std::optional<PooledSession> session = (*locked)->take(account_id);
  if (!session) return;
  session->session.start_operation();
  imap_logout(*session);
}

}  // namespace tovra::imap
