#pragma once
// The way every reader and writer of the state's cache connection takes it.
// A view of the state working for one account carries that account and the
// mark of when its work began (for_account): once the account is saved or
// deleted after that, the view's work is stale and the handle refuses it
// with net::kStopped, so what old settings fetched is never written, by any
// writer, and nothing else has to ask.

#include <cstdint>
#include <optional>
#include <string>

#include "common/result.hpp"
#include "engine/cache/cache.hpp"
#include "engine/state/account_work.hpp"
#include "engine/state/guarded.hpp"
#include "net/stream/stop_signal.hpp"

namespace tovra {

class CacheHandle {
 public:
  CacheHandle(Guarded<CacheConnection>& cache, AccountWork& work) : cache_(&cache), work_(&work) {}

  // The handle of `account_id`'s work begun at `begun`.
  CacheHandle for_account(std::string account_id, std::optional<std::uint64_t> begun) const {
    CacheHandle stamped = *this;
    stamped.account_id_ = std::move(account_id);
    stamped.begun_ = begun;
    return stamped;
  }

  // The connection under its lock; net::kStopped for stale work, the lock's
  // sentence ("cache unavailable") when it is broken.
  Result<Guarded<CacheConnection>::Lock> lock() {
    if (stale()) return fail(std::string(net::kStopped));
    auto held = cache_->lock();
    // Asked again once held: the account may change while the lock is awaited.
    if (held && stale()) return fail(std::string(net::kStopped));
    return held;
  }

  bool broken() const { return cache_->broken(); }
  bool stale() const { return !account_id_.empty() && work_->changed_since(account_id_, begun_); }

 private:
  Guarded<CacheConnection>* cache_;
  AccountWork* work_;
  std::string account_id_;
  std::optional<std::uint64_t> begun_;
};

}  // namespace tovra
