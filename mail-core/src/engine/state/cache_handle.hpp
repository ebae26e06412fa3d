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
// (account_versions.hpp). A writer's lock is then a write transaction of its
// own (BEGIN IMMEDIATE), in which the account's version is compared first, so
// a save committed by either program before that is seen, and one after it
// waits until what the work wrote is in. What a writer wrote counts as kept
// only once its commit() succeeded: SQLite puts a transaction's pages in the
// journal at COMMIT, so a full disk shows there and nowhere else.
//
// A reader's lock (read()) compares no version: stale work reads nothing that
// matters. It holds a read transaction (BEGIN, rolled back on release), so
// every statement under it sees the file as one commit left it: rows and the
// folder state they belong to are never from either side of the other
// program's refresh. A read transaction in write-ahead mode never waits for,
// or holds up, the other program's writer.

#include <atomic>
#include <cstdint>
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
  // when there is one. What was written is kept by commit(); a lock let go
  // without it rolls the transaction back.
  class Lock {
   public:
    Lock(Lock&& other) noexcept
        : held_(std::move(other.held_)),
          snapshot_(std::exchange(other.snapshot_, std::nullopt)),
          checked_(std::exchange(other.checked_, std::nullopt)) {}
    Lock& operator=(Lock&&) = delete;

    CacheConnection& operator*() const { return *held_; }
    CacheConnection* operator->() const { return &*held_; }

    // Commits the version check's transaction (nothing to do without one);
    // the database's sentence when it fails ("the disk is full"), and then
    // nothing written under this lock is kept. The lock still holds the
    // connection afterwards, outside any transaction.
    Status commit() {
      if (!checked_) return {};
      Status done = checked_->commit();
      checked_.reset();  // rolls back what a failed COMMIT left open
      return done;
    }

   private:
    friend class CacheHandle;
    explicit Lock(Guarded<CacheConnection>::Lock held) : held_(std::move(held)) {}

    Guarded<CacheConnection>::Lock held_;
    // Both destroyed before held_ lets the connection go.
    std::optional<sqlite::Transaction> snapshot_;  // a reader's
    std::optional<sqlite::Transaction> checked_;   // a writer's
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
  // Versions that could not be read: the account's writes are refused, never unchecked.
  CacheHandle with_unread_versions(std::string why) const {
    CacheHandle taken = with_versions(nullptr);
    taken.unread_versions_ = std::move(why);
    return taken;
  }

  // The handle without an account: for work that is no account's (a
  // checkpoint of the file, through bare()).
  CacheHandle of_no_account() const {
    CacheHandle plain = *this;
    plain.account_id_.clear();
    plain.versions_.reset();
    plain.unread_versions_.reset();
    return plain;
  }

  // The connection under its lock, for a writer; net::kStopped for stale
  // work, the lock's sentence ("cache unavailable") when it is broken, the
  // database's when the version cannot be compared.
  Result<Lock> lock() { return writer(Patience::wait); }

  // lock() for a write the work can do without: the write transaction is
  // begun at once or not at all, never waiting for another connection's
  // writer (the database's "database is locked" then), and it is begun even
  // without a version to compare, so what is written under it waits for
  // nothing either. What was written is kept by commit().
  Result<Lock> lock_at_once() { return writer(Patience::none); }

  // The connection under its lock, for a reader, in one snapshot of the file
  // (a read transaction, rolled back on release: nothing is to be written
  // through it). The same failures as lock(), and the database's when the
  // transaction cannot begin.
  Result<Lock> read() {
    auto held = connection();
    if (!held) return held;
    if (Status pinned = pin_snapshot(*held); !pinned) return std::move(pinned).take_error();
    return held;
  }

  // The connection for a reader when its lock is free at once, whatever the
  // account's version, in one snapshot as read()'s; none when it is held (by
  // a pass, or by this thread), broken or without a connection, or when the
  // transaction cannot begin.
  std::optional<Lock> try_read() {
    auto held = cache_->try_lock();
    if (!held) return std::nullopt;
    Lock lock(std::move(*held));
    if (!pin_snapshot(lock)) return std::nullopt;
    return lock;
  }

  // The connection under its lock outside any transaction, for what SQLite
  // does only there (a checkpoint of the file); no account's handle.
  Result<Lock> bare() { return connection(); }

  // The account's version the work began under; none when it was not read.
  std::optional<std::int64_t> version_taken(const std::string& account_id) const {
    if (!versions_) return std::nullopt;
    auto taken = versions_->find(account_id);
    return taken == versions_->end() ? 0 : taken->second;
  }

  bool broken() const { return cache_->broken(); }
  bool stale() const {
    if (account_id_.empty()) return false;
    return found_stale_->load() || work_->changed_since(account_id_, begun_);
  }

 private:
  enum class Patience { wait, none };

  // The lock, once the account's work is known not stale.
  Result<Lock> connection() {
    if (stale()) return net::stopped();
    auto held = cache_->lock();
    if (!held) return std::move(held).take_error();
    // Asked again once held: the account may change while the lock is awaited.
    if (stale()) return net::stopped();
    return Lock(std::move(held).value());
  }

  // BEGIN (deferred): the snapshot is taken by the first statement read and
  // kept until the lock is let go.
  static Status pin_snapshot(Lock& lock) {
    auto tx = sqlite::Transaction::begin(*lock);
    if (!tx) return std::move(tx).take_error();
    lock.snapshot_.emplace(std::move(tx).value());
    return {};
  }

  Result<Lock> writer(Patience patience) {
    auto held = connection();
    if (!held) return held;
    Lock& lock = *held;
    if (!account_id_.empty() && unread_versions_) return fail(*unread_versions_);
    const bool checked = !account_id_.empty() && versions_;
    if (!checked && patience == Patience::wait) return held;
    auto tx = begin_writing(*lock, patience);
    if (!tx) return std::move(tx).take_error();
    if (checked) {
      Result<std::int64_t> now = account_version(*lock, account_id_);
      if (!now) return std::move(now).take_error();
      auto taken = versions_->find(account_id_);
      if (*now != (taken == versions_->end() ? 0 : taken->second)) {
        found_stale_->store(true);
        return net::stopped();  // the transaction rolls back, having written nothing
      }
    }
    lock.checked_.emplace(std::move(tx).value());
    return held;
  }

  // BEGIN IMMEDIATE; without patience the connection's busy time-out is
  // set aside for it alone.
  static Result<sqlite::Transaction> begin_writing(CacheConnection& conn, Patience patience) {
    if (patience == Patience::wait) return sqlite::Transaction::begin_immediate(conn);
    if (Status hasty = conn.set_busy_timeout(0); !hasty) return std::move(hasty).take_error();
    auto tx = sqlite::Transaction::begin_immediate(conn);
    Status patient = conn.set_busy_timeout(kCacheBusyTimeoutMs);
    if (!patient) return std::move(patient).take_error();  // the transaction, if begun, rolls back
    return tx;
  }

  Guarded<CacheConnection>* cache_;
  AccountWork* work_;
  std::string account_id_;
  std::optional<std::uint64_t> begun_;
  std::shared_ptr<const AccountVersions> versions_;
  std::optional<std::string> unread_versions_;
  // Set once a lock found the account's version changed in the file.
  std::shared_ptr<std::atomic<bool>> found_stale_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace tovra
