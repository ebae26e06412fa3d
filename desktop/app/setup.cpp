/*
 * Carries start-up from resolving the configuration folder to a menu that is set and background
 * threads that run. setup_app takes its steps in sequence and returns at the first failure, so the
 * threads start only once the state they work on is registered. They are detached and keep a
 * reference to the Application, which must outlive them.
 */
#include "setup.hpp"

#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "early_folders.hpp"
#include "engine/imap/pool.hpp"
#include "menu_model.hpp"
#include "scheduler.hpp"
#include "splash.hpp"
#include "store/config_dir.hpp"

namespace tovra::desktop {
namespace {

// A thread the program cannot do without: when the system refuses it the
// program stops, as it would without its scheduler or hand-over.
void start_detached(std::function<void()> body) {
  try {
    std::thread(std::move(body)).detach();
  } catch (const std::system_error&) {
    std::fputs("failed to spawn thread\n", stderr);
    std::abort();
  }
}

void start_background(Application& app, std::shared_ptr<AppState> state, std::chrono::milliseconds splash_fallback) {
  // state is captured by value, so the scheduler thread shares its ownership after setup_app has
  // returned.
  start_detached([&app, state] {
    SleepingClock clock;
    run_scheduler(app, state, clock);
  });
  start_detached([&app, splash_fallback] {
    std::this_thread::sleep_for(splash_fallback);
    // Does nothing when the page has already reported itself ready, since hand_over acts once.
    hand_over(app);
  });
}

}  // namespace

Result<std::filesystem::path> user_config_dir() {
  std::optional<std::filesystem::path> dir = default_config_dir();
  if (!dir) return fail("could not find the folder for application data: neither XDG_CONFIG_HOME nor HOME is set");
  return *dir;
}

Status setup_app(Application& app, const SetupOptions& options) {
  Result<std::filesystem::path> dir = options.resolve_config_dir ? options.resolve_config_dir() : user_config_dir();
  if (!dir) return std::move(dir).take_error();
  // The state makes the folder private, whatever the umask, with its own
  // sentences when it cannot.

  auto opened = open_app_state(dir.value(), std::make_shared<SessionPool>(app.options.account_patience), app.options.connections);
  if (!opened) return std::move(opened).take_error();
  std::optional<Account> first = options.start_background ? claim_early_folders(app, dir.value()) : std::nullopt;
  // From here on the registered state is used, which is an earlier one if there was one.
  std::shared_ptr<AppState> state = app.state.register_state(std::move(opened).value());
  app.layout_failures.keep_in(state->config_dir, [&state](const std::string& account_id, const std::string& folder) {
    return cached_uid_validity(*state, account_id, folder);
  });
  app.kept_composers.keep_in(state->config_dir);
  if (first) list_early_folders(app, state, std::move(*first));

  if (Status menu = build_app_menu(app.shell, state->config_dir); !menu) return menu;
  // Comes last, so a refused menu ends the start-up with neither thread running.
  if (options.start_background) start_background(app, state, options.splash_fallback);
  return {};
}

std::string setup_failure_line(const std::string& sentence) { return "Failed to setup app: " + sentence; }

}  // namespace tovra::desktop
