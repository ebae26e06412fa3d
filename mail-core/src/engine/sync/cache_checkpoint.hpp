#pragma once
// The cache's write-ahead journal copied into the cache file while the
// caller goes on with other work (printing a window it just stored, say):
// closing the cache then finds nothing left to copy and flush.

#include <thread>

#include "engine/state/app_state.hpp"

namespace tovra {

// A thread that copies what this program wrote to the cache (none when it
// wrote nothing); it holds the cache lock meanwhile and is joined on
// destruction. A failed copy is left to the close, which tries again.
std::jthread checkpoint_in_background(AppState& state);

}  // namespace tovra
