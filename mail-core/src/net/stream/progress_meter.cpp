/*
 * Keeps a running byte total over a sliding window of slices.
 */
#include "net/stream/progress_meter.hpp"

namespace tovra::net {

bool ProgressMeter::arrived(std::size_t bytes, Clock::time_point now) {
  // A slice leaves whole, once its start is 3 seconds old.
  while (!slices_.empty() && now - slices_.front().start >= kWindow) {
    in_window_ -= slices_.front().bytes;
    slices_.pop_front();
  }
  if (slices_.empty() || now - slices_.back().start >= kSlice) slices_.push_back({now, 0});
  slices_.back().bytes += bytes;
  in_window_ += bytes;
  // 128 bytes a second over 3 seconds: 384 bytes.
  constexpr std::size_t kEnough = kMinimumRate * std::chrono::duration_cast<std::chrono::seconds>(kWindow).count();
  return in_window_ >= kEnough;
}

}  // namespace tovra::net
