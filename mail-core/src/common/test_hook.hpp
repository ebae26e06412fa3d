#pragma once
// A function tests set to run at one point of the engine's work (two
// programs sharing a cache, a mailbox changed mid-run). An empty one (the
// default) runs nothing; it runs on the working thread, outside the lock.

#include <functional>
#include <mutex>
#include <utility>

namespace tovra {

template <class... Args>
class TestHook {
 public:
  void set(std::function<void(Args...)> hook) {
    std::lock_guard lock(mutex_);
    hook_ = std::move(hook);
  }
  void run(Args... args) {
    std::function<void(Args...)> hook;
    {
      std::lock_guard lock(mutex_);
      hook = hook_;
    }
    if (hook) hook(args...);
  }

 private:
  std::mutex mutex_;
  std::function<void(Args...)> hook_;
};

}  // namespace tovra
