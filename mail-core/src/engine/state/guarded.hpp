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
      // Destroyed by an exception that started while the lock was held.
      if (owner_ && std::uncaught_exceptions() > pending_) owner_->broken_ = true;
    }

    T& operator*() const { return *owner_->value_; }
    T* operator->() const { return owner_->value_.get(); }

   private:
    friend class Guarded;
    explicit Lock(Guarded& owner)
        : lock_(owner.mutex_), owner_(&owner), pending_(std::uncaught_exceptions()) {}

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

  bool broken() const { return broken_; }

 private:
  std::mutex mutex_;
  std::atomic<bool> broken_ = false;
  std::shared_ptr<T> value_;
  std::string unavailable_;
};

}  // namespace tovra
