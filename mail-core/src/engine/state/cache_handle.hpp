#pragma once
// The way every reader and writer of the state's cache connection takes it.
// A view of the state working for one account carries that account and the
// mark of when its work began (for_account): once the account is saved or
// deleted after that, the view's work is stale and the handle refuses it
// with net::kStopped, so what old settings fetched is never written, by any
// writer, and nothing else has to ask.
//
// The other program sharing the cache file saves and deletes accounts too,
// and its changes are not counted in this process: the view also carries the
// accounts' versions as the file held them when the work began
// (account_versions.hpp). Its lock is then a write transaction of its own
// (BEGIN IMMEDIATE), in which the account's version is compared first, so a
// save committed by either program before that is seen, and one after it
// waits until what the work wrote is in.

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "common/result.hpp"
#include "engine/cache/account_versions.hpp"
#include "engine/cache/cache.hpp"
#include "engine/state/account_work.hpp"
#include "engine/state/guarded.hpp"
#include "net/stream/stop_signal.hpp"

namespace tovra {

class CacheHandle {
 public:
  CacheHandle(Guarded<CacheConnection>& cache, AccountWork& work) : cache_(&cache), work_(&work) {}

  // The connection under its lock, within the version check's transaction
  // when there is one: committed when the lock is let go, rolled back when
  // an exception ends the scope holding it.
  class Lock {
   public:
    Lock(Lock&& other) noexcept
        : held_(std::move(other.held_)), checked_(std::exchange(other.checked_, std::nullopt)), pending_(other.pending_) {}
    Lock& operator=(Lock&&) = delete;
    ~Lock() {
      if (!checked_) return;
      if (std::uncaught_exceptions() > pending_) return;  // the transaction rolls back
      (void)checked_->commit();
    }

    CacheConnection& operator*() const { return *held_; }
    CacheConnection* operator->() const { return &*held_; }

   private:
    friend class CacheHandle;
    explicit Lock(Guarded<CacheConnection>::Lock held) : held_(std::move(held)) {}

    Guarded<CacheConnection>::Lock held_;
    std::optional<sqlite::Transaction> checked_;  // destroyed before held_ lets the connection go
    int pending_ = std::uncaught_exceptions();
  };

  // The handle of `account_id`'s work begun at `begun`.
  CacheHandle for_account(std::string account_id, std::optional<std::uint64_t> begun) const {
    CacheHandle stamped = *this;
    if (stamped.account_id_ != account_id) stamped.found_stale_ = std::make_shared<std::atomic<bool>>(false);
    stamped.account_id_ = std::move(account_id);
    stamped.begun_ = begun;
    return stamped;
  }

  // The same handle carrying the accounts' versions the work began under.
  CacheHandle with_versions(std::shared_ptr<const AccountVersions> versions) const {
    CacheHandle taken = *this;
    taken.versions_ = std::move(versions);
    return taken;
  }

  // The handle without an account: for work that is no account's (a
  // checkpoint of the file), which must not open a transaction.
  CacheHandle of_no_account() const {
    CacheHandle plain = *this;
    plain.account_id_.clear();
    plain.versions_.reset();
    return plain;
  }

  // The connection under its lock; net::kStopped for stale work, the lock's
  // sentence ("cache unavailable") when it is broken, the database's when
  // the version cannot be compared.
  Result<Lock> lock() {
    if (stale()) return net::stopped();
    auto held = cache_->lock();
    if (!held) return std::move(held).take_error();
    // Asked again once held: the account may change while the lock is awaited.
    if (stale()) return net::stopped();
    Lock lock(std::move(held).value());
    if (account_id_.empty() || !versions_) return lock;
    auto tx = sqlite::Transaction::begin_immediate(*lock);
    if (!tx) return std::move(tx).take_error();
    Result<std::int64_t> now = account_version(*lock, account_id_);
    if (!now) return std::move(now).take_error();
    auto taken = versions_->find(account_id_);
    if (*now != (taken == versions_->end() ? 0 : taken->second)) {
      found_stale_->store(true);
      return net::stopped();  // the transaction rolls back, having written nothing
    }
    lock.checked_.emplace(std::move(tx).value());
    return lock;
  }

  bool broken() const { return cache_->broken(); }
  bool stale() const {
    if (account_id_.empty()) return false;
    return found_stale_->load() || work_->changed_since(account_id_, begun_);
  }

 private:
  Guarded<CacheConnection>* cache_;
  AccountWork* work_;
  std::string account_id_;
  std::optional<std::uint64_t> begun_;
  std::shared_ptr<const AccountVersions> versions_;
  // Set once a lock found the account's version changed in the file.
  std::shared_ptr<std::atomic<bool>> found_stale_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace tovra
