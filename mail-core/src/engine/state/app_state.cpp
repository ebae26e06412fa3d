#include "engine/state/app_state.hpp"

#include "store/outbox.hpp"
#include "store/work_record.hpp"

namespace tovra {

AppState::AppState(std::filesystem::path dir, std::shared_ptr<SessionPool> sessions, CacheConnection connection)
    : config_dir(std::move(dir)),
      pool(std::move(sessions), std::string(kPoolUnavailable)),
      folder_lists(std::make_shared<FolderCache>(), std::string(kFolderListsUnavailable)),
      cache(std::make_shared<CacheConnection>(std::move(connection)), std::string(kCacheUnavailable)),
      account_problems(std::make_shared<AccountProblems>(), std::string(kAccountProblemsUnavailable)) {}

AccountProblems current_account_problems(AppState& state) {
  auto held = state.account_problems.lock();
  return held ? **held : AccountProblems{};
}

Result<std::shared_ptr<AppState>> open_app_state(const std::filesystem::path& config_dir,
                                                 std::shared_ptr<SessionPool> pool) {
  auto opened = open_cache(config_dir);
  if (!opened) return std::move(opened).take_error();
  // What a killed run of either program left behind goes at the next start;
  // what a live one holds stays.
  sweep_outbox_leftovers(config_dir);
  sweep_unfinished_work(config_dir);
  return std::make_shared<AppState>(config_dir, std::move(pool), std::move(opened).value());
}

}  // namespace tovra
