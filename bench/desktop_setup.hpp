#pragma once
// The desktop program's application over the fake shell, set up on a
// configuration folder as the program starts it, without its background
// work, so the benchmark drives each command itself.

#include <filesystem>
#include <future>
#include <string>

#include "application.hpp"
#include "bench_support.hpp"
#include "dispatcher.hpp"
#include "setup.hpp"

namespace tovra::bench {

inline void set_up_desktop(desktop::Application& app, const std::filesystem::path& config_dir) {
  desktop::SetupOptions setup;
  setup.resolve_config_dir = [config_dir]() -> Result<std::filesystem::path> { return config_dir; };
  setup.start_background = false;
  if (Status ready = desktop::setup_app(app, setup); !ready) die(ready.error());
}

// One call through the dispatcher, waited for.
inline desktop::Answer call(desktop::Dispatcher& dispatcher, const std::string& name, json::Value args) {
  std::promise<desktop::Answer> answered;
  desktop::handle_call(dispatcher, desktop::Call{name, std::move(args), [&answered](desktop::Answer a) {
                         answered.set_value(std::move(a));
                       }});
  return answered.get_future().get();
}

inline constexpr std::uint32_t kWholeListing = 100'000;

// The arguments of a call by UID as the page sends them from its listing of
// the folder: with the mailbox the row was listed from.
inline json::Value listed_args(desktop::Dispatcher& dispatcher, const std::string& account_id,
                               const std::string& folder, std::uint32_t uid) {
  const desktop::Answer rows =
      call(dispatcher, "cached_messages", {{"accountId", account_id}, {"folder", folder}, {"limit", kWholeListing}});
  if (!rows.ok) die("cached_messages: " + rows.value.dump());
  for (const json::Value& row : rows.value) {
    if (row["uid"] != uid) continue;
    return {{"accountId", account_id}, {"folder", folder}, {"uid", uid},
            {"uidValidity", row["uid_validity"]}, {"accountVersion", row["account_version"]}};
  }
  die("the listing of " + folder + " has no message with UID " + std::to_string(uid));
}

}  // namespace tovra::bench
