#pragma once
// The cache database `mail-cache.db`: its schema and how both programs open it.

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "common/result.hpp"
#include "engine/cache/sqlite.hpp"
#include "store/own_files.hpp"  // kCacheFileName

namespace tovra {

// The one connection each program keeps to the cache, used under its lock.
using CacheConnection = sqlite::Database;

inline constexpr int kCacheBusyTimeoutMs = 5000;
// The tables' layout version, kept in the file as PRAGMA user_version. A
// file at this version is not given the tables again: raise it whenever the
// tables change, or the rows of older files need mending.
inline constexpr std::int64_t kCacheSchemaVersion = 6;

// Only CREATE … IF NOT EXISTS statements: it runs for a new or older file and
// never changes existing data.
extern const std::string_view kCacheSchema;

// Opens the cache in config_dir the way both programs do: creates the folder
// with its parents (failure: the system's text), opens or creates the file
// with a 5000 ms busy timeout (failure: the database's text), asks for the
// write-ahead journal and synchronous NORMAL (a refusal is ignored), refuses a
// file of a newer layout version, and for a new or older file runs the schema
// and records the layout version in one write transaction, first making POP3
// messages that share a number, or that an earlier upgrade gave a new one,
// to be downloaded again (failure: "could not
// prepare the local cache: {}"). The file is never opened outside SQLite:
// its mode is set by path. Openings in one process go one at a time.
// Any of these failing for want of disk space is said as "the disk holding
// {config_dir} is full, …".
Result<CacheConnection> open_cache(const std::filesystem::path& config_dir);

}  // namespace tovra
