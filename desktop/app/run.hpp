#pragma once
// The program entry up to the point where the windowing shell takes over:
// the per-launch invoke key, the context built on a thread with an 8 MiB
// stack, the application and its dispatcher, and the hooks the shell calls.

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "common/result.hpp"
#include "context.hpp"
#include "dispatcher.hpp"
#include "setup.hpp"
#include "shell.hpp"

namespace tovra::desktop {

inline constexpr std::size_t kContextStackBytes = 8 * 1024 * 1024;

// What the shell calls: the start-up hook once its loop is ready, every
// front-end call whose invoke key it has checked, every click on our menu
// items, the message a page was laying out when its web process had to end
// ({account_id, folder, uid}, as the page named it) and the message a page
// has drawn after laying it out, on the main thread.
struct ShellHooks {
  std::function<Status()> setup;
  std::function<void(Call)> invoke;
  std::function<void(std::string_view)> menu_clicked;
  std::function<void(const json::Value&)> layout_failed;
  std::function<void(const json::Value&)> message_drawn;
  // Whether the window's page holds a composer, which it is asked to close
  // itself when the window is closed from outside the page.
  std::function<bool(std::string_view)> holds_composer;
};

// The windowing shell as the entry sees it.
class ShellHost {
 public:
  virtual ~ShellHost() = default;
  virtual Shell& shell() = 0;
  // Creates the context's windows, calls hooks.setup when its loop is ready
  // (its failure is fatal: setup_failure_line on standard error and a
  // non-zero status), serves calls and runs the loop; the process status.
  virtual int run(const AppContext& context, const std::string& invoke_key, const ShellHooks& hooks) = 0;
};

// A host that shows another page in the main window: the page that opens the
// composer of a mailto: link the program was started with, or a test's page.
// An empty page changes nothing.
class MainPageHost : public ShellHost {
 public:
  MainPageHost(ShellHost& inner, std::string page) : inner_(inner), page_(std::move(page)) {}
  Shell& shell() override { return inner_.shell(); }
  int run(const AppContext& context, const std::string& invoke_key, const ShellHooks& hooks) override;

 private:
  ShellHost& inner_;
  std::string page_;
};

// Z85 (the ZeroMQ Base-85 alphabet): each 4 bytes, read big-endian, become 5
// characters. The length must be a multiple of 4.
std::string z85_encode(std::span<const std::uint8_t> bytes);

// 16 bytes of the system's random source as 20 characters of Z85.
Result<std::string> new_invoke_key();

// Whether a call's key is the launch's key, in time that does not depend on
// where they differ.
bool invoke_key_matches(std::string_view expected, std::string_view given);

// Runs fn on a new thread with an 8 MiB stack and waits for it; the thread
// not starting is "unable to create thread with 8MiB stack".
Status run_on_large_stack(const std::function<void()>& fn);

// The entry: key, context, application, hooks, then the shell's loop. A
// failure before the shell runs ends the process with its sentence on
// standard error.
int run(ShellHost& host, const SetupOptions& setup = {}, EngineOptions engine = {});

}  // namespace tovra::desktop
