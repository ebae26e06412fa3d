#pragma once
// The start-up hook the shell calls once its event loop is ready, before any
// front-end call is delivered: the configuration directory, the cache, the
// shared state, the menu, the scheduler and the splash fallback. Its failure
// stops the program ("Failed to setup app: {}").

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "application.hpp"
#include "common/result.hpp"
#include "splash.hpp"

namespace tovra::desktop {

struct SetupOptions {
  // The configuration directory; the default is the user's folder for the
  // application identifier, failing when there is no home to put it in.
  std::function<Result<std::filesystem::path>()> resolve_config_dir;
  // The scheduler task and the splash fallback thread; off in tests of the
  // hook, which drive both themselves.
  bool start_background = true;
  // How long the splash waits for the page before the main window is shown
  // anyway.
  std::chrono::milliseconds splash_fallback = kSplashFallback;
};

// The user's configuration folder, or the resolver's sentence.
Result<std::filesystem::path> user_config_dir();

// In order, the first failure ending it: resolve the folder; create it (a
// failure here is ignored); open mail-cache.db there (the folder created once
// more, failing with the system's sentence; the database's sentence; "could
// not prepare the local cache: {}"); register the state (a state registered
// before stays); build and set the menu (the shell's sentence); start the
// scheduler and the splash fallback.
Status setup_app(Application& app, const SetupOptions& options = {});

// What the program prints when the hook failed.
std::string setup_failure_line(const std::string& sentence);

}  // namespace tovra::desktop
