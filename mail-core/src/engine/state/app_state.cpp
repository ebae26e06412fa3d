/*
 * Builds the one block of shared engine state and derives from it the views that commands work on.
 * Copying an AppState copies the pointer to that block and the references into it, while the cache
 * handle and the connection limits are copied by value, so a view can narrow them without touching
 * its source. The view makers all pass through marked, so a view has its mark before it gets a
 * deadline or is tied to an account.
 */
#include "engine/state/app_state.hpp"

#include <chrono>

#include "store/ended_reading.hpp"
#include "store/outbox.hpp"
#include "store/store_leftovers.hpp"
#include "store/work_record.hpp"

namespace tovra {

struct AppState::Shared {
  Shared(std::filesystem::path dir, std::shared_ptr<SessionPool> sessions, CacheConnection connection)
      : sessions_work(sessions ? sessions->work : std::make_shared<AccountWork>()),
        config_dir(std::move(dir)),
        pool(std::move(sessions), std::string(kPoolUnavailable)),
        folder_lists(std::make_shared<FolderCache>(), std::string(kFolderListsUnavailable)),
        cache(std::make_shared<CacheConnection>(std::move(connection)), std::string(kCacheUnavailable)),
        cache_reader(config_dir),
        account_problems(std::make_shared<AccountProblems>(), std::string(kAccountProblemsUnavailable)),
        work(*sessions_work) {}

  // Members are initialised in the order declared here, so sessions->work is read before the
  // initialiser of pool moves sessions away. This pointer also keeps alive the object that the
  // reference work names.
  const std::shared_ptr<AccountWork> sessions_work;
  // Must stay above cache_reader, which is built from this member because dir has been moved from
  // by then.
  const std::filesystem::path config_dir;
  Guarded<SessionPool> pool;
  Guarded<FolderCache> folder_lists;
  Guarded<CacheConnection> cache;
  CacheReader cache_reader;
  Guarded<AccountProblems> account_problems;
  std::mutex send_passes;
  std::atomic<bool> send_pass_waiting = false;
  AccountWork& work;
};

AppState::AppState(std::filesystem::path dir, std::shared_ptr<SessionPool> sessions, CacheConnection connection,
                   net::StreamOptions limits)
    : shared_(std::make_shared<Shared>(std::move(dir), std::move(sessions), std::move(connection))),
      config_dir(shared_->config_dir),
      pool(shared_->pool),
      account_work(shared_->work),
      folder_lists(shared_->folder_lists),
      cache(shared_->cache, shared_->work),
      cache_reader(shared_->cache_reader),
      account_problems(shared_->account_problems),
      send_passes(shared_->send_passes),
      send_pass_waiting(shared_->send_pass_waiting),
      connections(std::move(limits)) {}

namespace {

// The accounts' versions the cache file holds now; when they cannot be read
// the account's writes are refused, never left unchecked.
CacheHandle with_versions_now(AppState& view) {
  // read_cache turns to the separate reader when the cache lock is taken, so beginning a command
  // does not wait for a pass that holds it.
  Result<AccountVersions> read = view.read_cache([](CacheConnection& conn) { return load_account_versions(conn); });
  if (!read) return view.cache.with_unread_versions(read.error());
  return view.cache.with_versions(std::make_shared<const AccountVersions>(std::move(read).value()));
}

}  // namespace

AppState marked(const AppState& state) {
  AppState view(state);
  // A view marked at count 5 keeps 5 even if the count is now 7; a new mark would make work for an
  // account changed at 6 look current.
  if (!view.connections.begun) {
    // The mark is taken before the versions are read, so an account changed between the two steps
    // counts as changed after the mark.
    view.connections.begun = view.account_work.mark();
    view.cache = with_versions_now(view);
  }
  return view;
}

AppState for_command(const AppState& state) {
  AppState view = marked(state);
  // With a limit of 60 seconds, a nested call made after 50 still has 10 left, not another 60.
  if (!view.connections.deadline) {
    view.connections.deadline = std::chrono::steady_clock::now() + view.connections.operation_limit;
  }
  return view;
}

AppState for_account(const AppState& state, const std::string& account_id) {
  AppState view = marked(state);
  view.cache = view.cache.for_account(account_id, view.connections.begun);
  return view;
}

AppState with_fresh_deadline(const AppState& state) {
  AppState view(state);
  // Cleared on the copy only, so that for_command sets a new one; the caller's view keeps its old
  // deadline.
  view.connections.deadline.reset();
  return for_command(view);
}

AccountProblems current_account_problems(AppState& state) {
  auto held = state.account_problems.lock();
  // The map is copied while held still has the lock, which is let go on return.
  return held ? **held : AccountProblems{};
}

Result<std::shared_ptr<AppState>> open_app_state(const std::filesystem::path& config_dir,
                                                 std::shared_ptr<SessionPool> pool, net::StreamOptions connections) {
  // Opened before the sweeps, so a failure here returns with nothing removed.
  auto opened = open_cache(config_dir);
  if (!opened) return std::move(opened).take_error();
  // What a killed run of either program left behind goes at the next start;
  // what a live one holds stays.
  sweep_outbox_leftovers(config_dir);
  sweep_store_leftovers(config_dir);
  sweep_unfinished_work(config_dir);
  // From here on a crash while a message is read is remembered, so that the
  // message cannot end every later start.
  note_crashes_while_reading(config_dir);
  return std::make_shared<AppState>(config_dir, std::move(pool), std::move(opened).value(), std::move(connections));
}

}  // namespace tovra
