#pragma once
// When a piece of work last heard from its server: every stream that carries
// the clock sets it as bytes arrive at a minimum rate (progress_meter.hpp)
// and as the server takes what we send, so those waiting for the work can
// tell a server that is answering from one that has gone silent or sends a
// byte now and then. One atomic store at a time; safe from any thread.

#include <atomic>
#include <chrono>

namespace tovra::net {

class HeardClock {
 public:
  using Clock = std::chrono::steady_clock;

  HeardClock() { touch(); }
  HeardClock(const HeardClock&) = delete;
  HeardClock& operator=(const HeardClock&) = delete;

  void touch() { last_.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed); }
  Clock::time_point last() const { return Clock::time_point(Clock::duration(last_.load(std::memory_order_relaxed))); }

 private:
  std::atomic<Clock::rep> last_{0};
};

}  // namespace tovra::net
