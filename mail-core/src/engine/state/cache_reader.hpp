#pragma once
// A second connection to the cache, for reads that must never wait while a
// pass holds the state's connection (the desktop's main thread): SQLite's
// write-ahead journal lets it read the last committed rows meanwhile. It is
// opened on first use, so a program that never reads through it pays
// nothing, and it has a lock of its own that no pass takes.

#include <filesystem>
#include <mutex>
#include <optional>
#include <utility>

#include "common/result.hpp"
#include "engine/cache/schema.hpp"

namespace tovra {

class CacheReader {
 public:
  explicit CacheReader(std::filesystem::path config_dir) : config_dir_(std::move(config_dir)) {}

  // read(connection) under the reader's lock, in one snapshot of the file (a
  // read transaction, rolled back after); fails with the database's text
  // when the connection cannot be opened or the transaction begun.
  template <class Read>
  auto read(Read&& read) -> decltype(read(std::declval<CacheConnection&>())) {
    std::lock_guard guard(mutex_);
    if (!connection_) {
      Result<CacheConnection> opened = open_cache(config_dir_);
      if (!opened) return std::move(opened).take_error();
      connection_.emplace(std::move(opened).value());
    }
    auto snapshot = sqlite::Transaction::begin(*connection_);
    if (!snapshot) return std::move(snapshot).take_error();
    return read(*connection_);
  }

 private:
  std::mutex mutex_;
  const std::filesystem::path config_dir_;
  std::optional<CacheConnection> connection_;
};

}  // namespace tovra
