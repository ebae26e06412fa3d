#include "run.hpp"

#include <pthread.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "common/random_bytes.hpp"
#include "sanitize/html_worker_pool.hpp"
#include "menu_model.hpp"
#include "setup.hpp"
#include "splash.hpp"

namespace tovra::desktop {
namespace {

constexpr std::string_view kZ85 = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";

void* run_function(void* fn) {
  (*static_cast<const std::function<void()>*>(fn))();
  return nullptr;
}

// Long enough for the start-up of a busy machine to have drawn its rows.
constexpr std::chrono::seconds kHtmlWorkerStartDelay{3};

// The first message shown does not wait for the HTML helper to start, and
// the start-up does not share its cores with the helper's: it is started
// once the window has had time to draw its rows (a message opened sooner
// starts one itself).
void prepare_html_worker_after_start() {
  std::thread([] {
    std::this_thread::sleep_for(kHtmlWorkerStartDelay);
    prepare_html_worker();
  }).detach();
}

}  // namespace

int MainPageHost::run(const AppContext& context, const std::string& invoke_key, const ShellHooks& hooks) {
  AppContext changed = context;
  for (WindowDefinition& window : changed.windows) {
    if (window.label == kMainWindow && !page_.empty()) window.page = page_;
  }
  return inner_.run(changed, invoke_key, hooks);
}

std::string z85_encode(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size() / 4 * 5);
  for (std::size_t at = 0; at + 4 <= bytes.size(); at += 4) {
    std::uint32_t value = (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
                          (std::uint32_t{bytes[at + 2]} << 8) | std::uint32_t{bytes[at + 3]};
    char block[5];
    for (int i = 4; i >= 0; --i) {
      block[i] = kZ85[value % 85];
      value /= 85;
    }
    out.append(block, 5);
  }
  return out;
}

Result<std::string> new_invoke_key() {
  std::array<std::uint8_t, 16> bytes{};
  if (Status drawn = fill_random(bytes); !drawn) return std::move(drawn).take_error();
  return z85_encode(bytes);
}

bool invoke_key_matches(std::string_view expected, std::string_view given) {
  if (expected.size() != given.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < expected.size(); ++i) difference |= static_cast<unsigned char>(expected[i] ^ given[i]);
  return difference == 0;
}

Status run_on_large_stack(const std::function<void()>& fn) {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return fail("unable to create thread with 8MiB stack");
  pthread_t thread;
  bool started = pthread_attr_setstacksize(&attributes, kContextStackBytes) == 0 &&
                 pthread_create(&thread, &attributes, run_function, const_cast<std::function<void()>*>(&fn)) == 0;
  pthread_attr_destroy(&attributes);
  if (!started) return fail("unable to create thread with 8MiB stack");
  pthread_join(thread, nullptr);
  return {};
}

int run(ShellHost& host, const SetupOptions& setup, EngineOptions engine) {
  prepare_html_worker_after_start();
  Result<std::string> key = new_invoke_key();
  if (!key) {
    std::fprintf(stderr, "%s\n", key.error().c_str());
    return 1;
  }
  AppContext context;
  if (Status built = run_on_large_stack([&context] { context = build_context(); }); !built) {
    std::fprintf(stderr, "%s\n", built.error().c_str());
    return 1;
  }

  // Both live until the process ends: the scheduler, the splash thread and
  // running commands hold on to them, and nothing waits for those at exit.
  static Application* app = nullptr;
  static Dispatcher* dispatcher = nullptr;
  app = new Application(host.shell(), std::move(engine));
  dispatcher = new Dispatcher(*app);
  ShellHooks hooks;
  hooks.setup = [setup] { return setup_app(*app, setup); };
  hooks.invoke = [](Call call) { handle_call(*dispatcher, std::move(call)); };
  hooks.menu_clicked = [](std::string_view id) { on_menu_event(app->shell, id); };
  hooks.holds_composer = [](std::string_view label) {
    return !app->kept_composers.kept(std::string(label)).is_null();
  };
  hooks.layout_failed = [](const json::Value& message) {
    std::shared_ptr<AppState> state = app->state.get();
    app->layout_failures.failed(message, [&state](const std::string& account_id, const std::string& folder) {
      return state ? cached_uid_validity(*state, account_id, folder) : 0;
    });
  };
  hooks.message_drawn = [](const json::Value& message) { app->layout_failures.drawn(message); };
  return host.run(context, key.value(), hooks);
}

}  // namespace tovra::desktop
