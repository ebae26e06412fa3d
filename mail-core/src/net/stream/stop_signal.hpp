#pragma once
// An off switch for the connections of one piece of work: once pulled, every
// wait of a stream that carries it ends at once with kStopped, and no new
// connection of the work gets past its start. It is what lets a change of an
// account end the account's work in flight without waiting out its server.

#include <atomic>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace tovra::net {

inline constexpr std::string_view kStopped = "the work was stopped because the account changed";

// The failure of work a stop ended, of its own kind so that no one reads its
// sentence to know it.
inline Error stopped() { return fail(FailureKind::stopped, std::string(kStopped)); }

class StopSignal {
 public:
  StopSignal();
  ~StopSignal();
  StopSignal(const StopSignal&) = delete;
  StopSignal& operator=(const StopSignal&) = delete;

  // Ends every wait on it, now and later. Safe from any thread, more than once.
  void pull();
  bool pulled() const { return pulled_.load(); }
  // Readable once pulled: polled beside a socket. -1 when none could be had,
  // in which case waits notice the pull only between their slices.
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
  std::atomic<bool> pulled_ = false;
};

}  // namespace tovra::net
