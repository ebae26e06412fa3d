#pragma once
// The application over a fake shell in a temporary configuration folder: the
// start-up hook has run (without the scheduler and splash threads, which the
// tests drive themselves) and calls go through the real dispatcher.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>

#include "application.hpp"
#include "dispatcher.hpp"
#include "setup.hpp"
#include "store/account_store.hpp"
#include "support/shown_now.hpp"
#include "support/temp_dir.hpp"
#include "testing/fake_shell.hpp"

namespace tovra::desktop {

// Beside Answer, so that a failed comparison shows the answer, not its bytes.
inline void PrintTo(const Answer& answer, std::ostream* out) {
  *out << (answer.ok ? "ok " : "error ") << answer.value.dump();
}

}  // namespace tovra::desktop

namespace tovra::desktop::test {

constexpr std::int64_t kDay = 86400;  // seconds

// Waits for the one answer of a call.
inline Answer call(Dispatcher& dispatcher, std::string name, std::optional<json::Value> payload) {
  auto promise = std::make_shared<std::promise<Answer>>();
  std::future<Answer> answer = promise->get_future();
  handle_call(dispatcher, Call{std::move(name), std::move(payload), [promise](Answer a) { promise->set_value(a); }});
  if (answer.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
    throw std::runtime_error("the command did not answer");
  }
  return answer.get();
}

inline Answer ok(json::Value value) { return Answer{true, std::move(value)}; }
inline Answer error(std::string sentence) { return Answer{false, json::Value(std::move(sentence))}; }

// Made ready before the application opens the configuration folder (a disk
// mounted there, say); what it gives back is kept until the application has
// closed everything in the folder.
using PrepareConfigDir = std::function<std::shared_ptr<void>(const std::filesystem::path& config_dir)>;

class DesktopTest : public ::testing::Test {
 protected:
  explicit DesktopTest(EngineOptions options = {}, const PrepareConfigDir& prepare = {})
      : config_dir_hold_(prepare ? prepare(home_.config_dir()) : nullptr),
        app_(shell_, std::move(options)),
        dispatcher_(app_) {
    SetupOptions setup;
    setup.resolve_config_dir = [this]() -> Result<std::filesystem::path> { return home_.config_dir(); };
    setup.start_background = false;
    Status ready = setup_app(app_, setup);
    if (!ready) throw std::runtime_error("setup failed: " + ready.error());
  }

  Answer call(std::string name, json::Value payload = json::Value::object()) {
    return test::call(dispatcher_, std::move(name), std::move(payload));
  }
  std::filesystem::path config_dir() const { return home_.config_dir(); }
  // Stores an account with its credentials, as the account editor does.
  Account save(Account account, Secrets secrets = PasswordSecrets{"pw", ""}) {
    auto saved = upsert_account(config_dir(), std::move(account), secrets);
    if (!saved) throw std::runtime_error(saved.error());
    return *saved;
  }
  AppState& state() { return *app_.state.get(); }

  // A call by UID as the page sends it from a listing of its folder made
  // now: with the mailbox that listing would show.
  json::Value listed_now(json::Value args) {
    const ShownMailbox shown =
        tovra::testing::shown_now(state(), args["accountId"].get<std::string>(), args["folder"].get<std::string>());
    args["uidValidity"] = shown.uid_validity;
    args["accountVersion"] = shown.account_version;
    return args;
  }

  tovra::testing::IsolatedHome home_;
  std::shared_ptr<void> config_dir_hold_;
  testing::FakeShell shell_;
  Application app_;
  Dispatcher dispatcher_;
};

}  // namespace tovra::desktop::test
