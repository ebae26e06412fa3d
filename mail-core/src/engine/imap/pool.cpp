#include "engine/imap/pool.hpp"

#include "store/log.hpp"

namespace tovra::imap {

PooledSession* SessionPool::find(const std::string& account_id) {
  auto found = sessions_.find(account_id);
  return found == sessions_.end() ? nullptr : &found->second;
}

void SessionPool::put(const std::string& account_id, PooledSession session) {
  sessions_.insert_or_assign(account_id, std::move(session));
}

std::optional<PooledSession> SessionPool::take(const std::string& account_id) {
  auto found = sessions_.find(account_id);
  if (found == sessions_.end()) return std::nullopt;
  PooledSession session = std::move(found->second);
  sessions_.erase(found);
  return session;
}

Status imap_noop(PooledSession& session) { return session.session.noop(); }

Status run_pooled_locked(SessionPool& pool, const std::filesystem::path& config_dir, const Account& account,
                         std::string_view secret, const PooledStep& operation, const net::StreamOptions& options) {
  if (PooledSession* pooled = pool.find(account.id); pooled && !imap_noop(*pooled)) {
    pool.take(account.id);  // dropped: the socket closes without LOGOUT
  }
  if (!pool.find(account.id)) {
    Result<PooledSession> connected = connect_imap(account, secret, options);
    if (!connected) return std::move(connected).take_error();
    append_log(config_dir, "Connected: " + account.name + " (" + account.incoming.host + ":" +
                               std::to_string(account.incoming.port) + ")");
    pool.put(account.id, std::move(connected).value());
  }

  Status first = operation(*pool.find(account.id));
  if (first) return first;

  pool.take(account.id);
  Result<PooledSession> reconnected = connect_imap(account, secret, options);
  if (!reconnected) return fail(first.error() + " (reconnecting also failed: " + reconnected.error() + ")");
  PooledSession session = std::move(reconnected).value();
  Status second = operation(session);
  pool.put(account.id, std::move(session));
  return second;
}

Status SharedSessionPool::run(const std::filesystem::path& config_dir, const Account& account,
                              std::string_view secret, const PooledStep& operation,
                              const net::StreamOptions& options) {
  std::lock_guard lock(mutex_);
  if (poisoned_) return fail("connection pool is unavailable");
  try {
    return run_pooled_locked(pool_, config_dir, account, secret, operation, options);
  } catch (...) {
    poisoned_ = true;
    throw;
  }
}

void SharedSessionPool::forget_session(const std::string& account_id) {
  std::lock_guard lock(mutex_);
  if (poisoned_) return;
  std::optional<PooledSession> session = pool_.take(account_id);
  if (session) imap_logout(*session);
}

bool SharedSessionPool::holds(const std::string& account_id) {
  std::lock_guard lock(mutex_);
  return pool_.find(account_id) != nullptr;
}

}  // namespace tovra::imap
