#include "engine/sync/cache_checkpoint.hpp"

namespace tovra {

std::jthread checkpoint_in_background(AppState& state) {
  // No account's, and outside any transaction: a checkpoint cannot run
  // inside one, a writer's or a reader's.
  CacheHandle cache = state.cache.of_no_account();
  {
    auto held = cache.bare();
    if (!held || (**held).total_changes() == 0) return {};
  }
  return std::jthread([cache]() mutable {
    // The same flushes as at close: durability stays what the cache's
    // synchronous setting gives. Committed pages are kept in the journal
    // already, so a checkpoint that cannot run loses nothing.
    if (auto held = cache.bare()) (void)(**held).exec("PRAGMA wal_checkpoint(PASSIVE)");
  });
}

}  // namespace tovra
