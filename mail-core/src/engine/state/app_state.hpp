#pragma once
// AppState: the shared state every engine operation and command works on.
// The desktop program builds one at start-up; the command-line program one
// per command. Each of pool, folder_lists, cache, cache_reader and
// account_problems has its own lock, and nothing holds two of them at once.
//
// Each command works on a view of its own (for_command): the same pool,
// cache and maps, with one deadline that every connection and pooled
// operation of the command shares, so a command ends by it however many
// steps and reconnects it takes.

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "engine/cache/schema.hpp"
#include "engine/state/cache_handle.hpp"
#include "engine/state/cache_reader.hpp"
#include "engine/state/guarded.hpp"
#include "engine/state/session_pool.hpp"
#include "net/stream/stream.hpp"

namespace tovra {

// Per account id: the sentence that said why the last receive pass could not
// bring the account's Inbox up to date. An account the pass reached is absent.
using AccountProblems = std::map<std::string, std::string>;

// Per account id: folder role word ("inbox", "sent", "drafts", "trash",
// "junk", "archive") to the path of that account's folder with the role.
using FolderCache = std::map<std::string, std::map<std::string, std::string>>;

inline constexpr std::string_view kPoolUnavailable = "connection pool is unavailable";
inline constexpr std::string_view kCacheUnavailable = "cache unavailable";
inline constexpr std::string_view kFolderListsUnavailable = "folder lists unavailable";
inline constexpr std::string_view kAccountProblemsUnavailable = "account problems unavailable";

class AppState {
  struct Shared;
  // First, so that the references below are bound to a living whole.
  std::shared_ptr<Shared> shared_;

 public:
  // pool may be null (a state that never does IMAP work, such as in tests);
  // its lock then reads as unavailable. `connections` bounds every IMAP and
  // POP3 connection of the state's work; its deadline is set per command.
  AppState(std::filesystem::path config_dir, std::shared_ptr<SessionPool> pool, CacheConnection cache,
           net::StreamOptions connections = {});
  // A copy is a view of the same shared parts, with limits of its own.
  AppState(const AppState&) = default;
  AppState& operator=(const AppState&) = delete;

  const std::filesystem::path& config_dir;
  // Finds an account's slot; each account's own lock is held for a whole
  // pooled IMAP operation of that account (engine/imap/pool.hpp).
  Guarded<SessionPool>& pool;
  // The owner of each account's server work (the pool's, or one of its own
  // when there is no pool); has a lock of its own.
  AccountWork& account_work;
  // A broken lock here is ignored by its users: lookups find nothing.
  Guarded<FolderCache>& folder_lists;
  // Held only around SQL statements, never across network work; refuses the
  // work of an account changed since the view began (for_account).
  CacheHandle cache;
  // Reads that must not wait for `cache` while a pass holds it.
  CacheReader& cache_reader;

  // read(connection) through `cache` when its lock is free at once, else
  // through cache_reader, which is opened only then; failing as a read
  // through `cache` would when that lock is broken ("cache unavailable").
  template <class Read>
  auto read_cache(Read&& read) -> decltype(read(std::declval<CacheConnection&>())) {
    if (cache.broken()) return fail(std::string(kCacheUnavailable));
    if (auto held = cache.try_read()) return read(**held);
    return cache_reader.read(std::forward<Read>(read));
  }
  // Written at the end of each receive pass, read by whoever shows accounts.
  Guarded<AccountProblems>& account_problems;
  // Held by a send pass for its whole run, so the passes of one program (the
  // scheduler's, the commands', the one after queueing) never overlap.
  std::mutex& send_passes;
  // Whether a pass after queueing a message waits for the running one.
  std::atomic<bool>& send_pass_waiting;

  // Time-outs, size limits and trust of the IMAP and POP3 connections this
  // view's work opens, and the deadline they all share once set.
  net::StreamOptions connections;
};

// A view that carries the mark of when its work began (connections.begun):
// the one it has, else now, with the accounts' versions the cache file
// holds at that moment.
AppState marked(const AppState& state);

// The view for one command (or one unit of background work): it keeps a
// deadline already set, else its work must end connections.operation_limit
// from now; and the mark of when it began (connections.begun), taken now
// unless set: made before the command reads the accounts, the view's work
// for an account changed after that never reaches its server.
AppState for_command(const AppState& state);

// The view for work of one account: its cache handle refuses the work once
// the account changes after the view's mark (taken now unless set).
AppState for_account(const AppState& state, const std::string& account_id);

// A view whose deadline starts now, whatever was set: for each step of a long
// batch that a single deadline would cut short (the messages of a year
// archive), every step still bounded. The mark of when it began is kept.
AppState with_fresh_deadline(const AppState& state);

// A copy of account_problems; none when its lock is broken.
AccountProblems current_account_problems(AppState& state);

// Opens the cache in config_dir (open_cache), removes what killed runs left
// in the outbox, beside the store files and of unfinished jobs
// (sweep_outbox_leftovers, sweep_store_leftovers, sweep_unfinished_work), and
// builds the state with empty maps. Failures:
// the system's text when the folder cannot be created, the database's text
// when the file cannot be opened, "could not prepare the local cache: {}"
// when the schema cannot be applied.
Result<std::shared_ptr<AppState>> open_app_state(const std::filesystem::path& config_dir,
                                                 std::shared_ptr<SessionPool> pool,
                                                 net::StreamOptions connections = {});

}  // namespace tovra
