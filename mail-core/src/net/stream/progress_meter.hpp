#pragma once
// Whether a server is getting on with its answer: at least kMinimumRate bytes
// a second over the last kWindow. A server that sends a byte every few
// seconds is never silent, yet it is not answering either; those waiting for
// the work it holds count from its last progress, not its last byte.

#include <chrono>
#include <cstddef>
#include <deque>

namespace tovra::net {

class ProgressMeter {
 public:
  using Clock = std::chrono::steady_clock;

  // A slow line still brings this many times over; a server dripping a byte
  // now and then, or saying "still here" once in a while, does not.
  static constexpr std::size_t kMinimumRate = 128;  // bytes a second
  static constexpr std::chrono::milliseconds kWindow{3000};

  // Counts bytes that arrived at `now`; true when the window up to now
  // brought at least the minimum rate's worth.
  bool arrived(std::size_t bytes, Clock::time_point now);

 private:
  // Arrivals gathered per slice of the window, so the count stays small
  // however many reads a fast download takes.
  static constexpr std::chrono::milliseconds kSlice{250};
  struct Slice {
    Clock::time_point start;
    std::size_t bytes = 0;
  };
  std::deque<Slice> slices_;
  std::size_t in_window_ = 0;
};

}  // namespace tovra::net
