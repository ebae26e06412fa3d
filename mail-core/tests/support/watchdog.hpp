#pragma once
// For tests of code that must never wait on what it opens: the work runs on
// a thread of its own, and when it has not finished in time the named pipes
// it may be stuck on are opened from this side too, so the stuck open
// returns and the test fails instead of hanging.

#include <chrono>
#include <filesystem>
#include <functional>
#include <vector>

namespace tovra::testing {

// True when work finished within limit. Otherwise every pipe in fifos is
// opened and closed again until work finishes, and the answer is false.
bool finishes_within(std::chrono::milliseconds limit, const std::function<void()>& work,
                     const std::vector<std::filesystem::path>& fifos);

// A named pipe at path; throws when it cannot be made.
void make_fifo(const std::filesystem::path& path);

}  // namespace tovra::testing
