#pragma once
// Writes to the cache that are kept only once committed: the one way a
// writer's work under the cache lock ends, so no write's or commit's result
// is lost on the way to the code that decides what happens next.

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "common/result.hpp"
#include "engine/state/cache_handle.hpp"
#include "store/log.hpp"

namespace tovra {

// Runs write(connection) under the writer's lock and commits it; the lock's,
// the write's or the commit's sentence when one of them fails, and nothing
// of the write is then kept.
template <class Write>
Status write_cache(CacheHandle& cache, Write&& write) {
  auto held = cache.lock();
  if (!held) return std::move(held).take_error();
  if (Status written = std::forward<Write>(write)(**held); !written) return written;
  return held->commit();
}

// Mail fetched from a server that the cache could not keep: "could not
// store a downloaded message: {why}" (stale work keeps its own sentence).
// The server is then left as it was, and such a failure is never answered
// with what the cache kept before, since it is the cache that failed.
inline constexpr std::string_view kNotStored = "could not store a downloaded message: ";
inline Error not_stored(Error why) {
  if (why.kind == FailureKind::stopped) return why;
  why.message = std::string(kNotStored) + why.message;
  return why;
}
inline bool is_not_stored(std::string_view sentence) { return sentence.starts_with(kNotStored); }

// For a write the work goes on without (the cache following a change already
// made on the server, a convenience such as suggestions): a failure is said
// in the log, "could not keep {what} in the local cache: {why}". Stale work
// has nothing to say.
inline void log_unkept(const std::filesystem::path& config_dir, std::string_view what, const Status& kept) {
  if (kept || kept.kind() == FailureKind::stopped) return;
  append_log(config_dir, "could not keep " + std::string(what) + " in the local cache: " + kept.error());
}

}  // namespace tovra
