#include "engine/state/app_state.hpp"

namespace tovra {

AppState::AppState(std::filesystem::path dir, std::shared_ptr<SessionPool> sessions, CacheConnection connection)
    : config_dir(std::move(dir)),
      pool(std::move(sessions), std::string(kPoolUnavailable)),
      folder_lists(std::make_shared<FolderCache>(), std::string(kFolderListsUnavailable)),
      cache(std::make_shared<CacheConnection>(std::move(connection)), std::string(kCacheUnavailable)),
      cache_reader(config_dir),
      account_problems(std::make_shared<AccountProblems>(), std::string(kAccountProblemsUnavailable)) {}

AccountProblems current_account_problems(AppState& state) {
  auto held = state.account_problems.lock();
  return held ? **held : AccountProblems{};
}

Result<std::shared_ptr<AppState>> open_app_state(const std::filesystem::path& config_dir,
                                                 std::shared_ptr<SessionPool> pool) {
  auto opened = open_cache(config_dir);
  if (!opened) return std::move(opened).take_error();
  return std::make_shared<AppState>(config_dir, std::move(pool), std::move(opened).value());
}

}  // namespace tovra
