#include "engine/sync/cache_checkpoint.hpp"

namespace tovra {

std::jthread checkpoint_in_background(AppState& state) {
  {
    auto cache = state.cache.lock();
    if (!cache || (**cache).total_changes() == 0) return {};
  }
  return std::jthread([&state] {
    // The same flushes as at close: durability stays what the cache's
    // synchronous setting gives.
    if (auto cache = state.cache.lock()) (void)(**cache).exec("PRAGMA wal_checkpoint(PASSIVE)");
  });
}

}  // namespace tovra
