#pragma once
// A value behind its own mutex, with the notion of a broken lock: when an
// exception leaves a scope that holds the lock, the value may be half
// changed, so the lock is marked broken and every later lock() fails with the
// owner's sentence ("cache unavailable", "connection pool is unavailable").
// Callers decide per operation whether that ends their work or is skipped.

#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <string>
#include <utility>

#include "common/result.hpp"

namespace tovra {

template <class T>
class Guarded {
 public:
  // The value is held through a shared pointer so that T may be a type only
  // declared where the owner of a Guarded<T> is defined.
  Guarded(std::shared_ptr<T> value, std::string unavailable)
      : value_(std::move(value)), unavailable_(std::move(unavailable)) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  class Lock {
   public:
    Lock(Lock&& other) noexcept
        : lock_(std::move(other.lock_)), owner_(std::exchange(other.owner_, nullptr)), pending_(other.pending_) {}
    Lock& operator=(Lock&&) = delete;
    ~Lock() {
      if (!owner_) return;
      // Destroyed by an exception that started while the lock was held.
      if (std::uncaught_exceptions() > pending_) owner_->broken_ = true;
      owner_->holder_.store(std::thread::id());
    }

    T& operator*() const { return *owner_->value_; }
    T* operator->() const { return owner_->value_.get(); }

   private:
    friend class Guarded;
    explicit Lock(Guarded& owner) : Lock(owner, std::unique_lock(owner.mutex_)) {}
    Lock(Guarded& owner, std::unique_lock<std::mutex> taken)
        : lock_(std::move(taken)), owner_(&owner), pending_(std::uncaught_exceptions()) {
      owner.holder_.store(std::this_thread::get_id());
    }

    std::unique_lock<std::mutex> lock_;
    Guarded* owner_;
    int pending_;
  };

  // Waits for the lock. Fails with the owner's sentence when the lock is
  // broken or there is no value.
  Result<Lock> lock() {
    Lock held(*this);
    if (broken_ || !value_) return fail(unavailable_);
    return Result<Lock>(std::move(held));
  }

  // The lock when it is free at once; none when it is held (by this thread
  // too), broken or without a value.
  std::optional<Lock> try_lock() {
    if (holder_.load() == std::this_thread::get_id()) return std::nullopt;
    std::unique_lock taken(mutex_, std::try_to_lock);
    if (!taken.owns_lock() || broken_ || !value_) return std::nullopt;
    return Lock(*this, std::move(taken));
  }

  bool broken() const { return broken_; }

 private:
  std::mutex mutex_;
  std::atomic<bool> broken_ = false;
  std::atomic<std::thread::id> holder_;  // whose Lock holds mutex_, so try_lock never takes it twice
  std::shared_ptr<T> value_;
  std::string unavailable_;
};

}  // namespace tovra
