#pragma once
// The application handle: the shell it talks to, the shared state once the
// start-up hook has registered it, the engine's options, and the event sink
// through which the engine's passes reach every window.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>

#include "calendar/sources.hpp"
#include "early_folders.hpp"
#include "kept_composers.hpp"
#include "layout_failures.hpp"
#include "engine/passes/pass_options.hpp"
#include "engine/state/app_state.hpp"
#include "engine/state/event_sink.hpp"
#include "oauth/sign_in.hpp"
#include "shell.hpp"

namespace tovra::desktop {

// Where the engine's services are. Production uses the defaults; tests point
// them at local servers and set the clock.
struct EngineOptions {
  PassOptions passes;
  SignInLimits sign_in;
  // Graph's calendar address and the trust of CalDAV and feed requests; its
  // tokens, when left empty, come from passes.platform.
  CalendarPeers calendar;
  // Time-outs and trust of the account test's connection to an incoming
  // server (its outgoing check uses passes.smtp, as deliveries do).
  net::StreamOptions incoming_test;
  // Time-outs and limits of the IMAP and POP3 connections of the shared
  // state; every command's connections end by one deadline,
  // operation_limit after it starts.
  net::StreamOptions connections;
  // How long a command waits for an account busy with earlier work, and
  // the unified inbox for an account the others are done before.
  std::chrono::milliseconds account_patience = kAccountPatience;
};

// The shell's managed state: registered once; a second registration leaves
// the first in place.
class ManagedState {
 public:
  // Registers state unless one is registered; gives the registered one.
  std::shared_ptr<AppState> register_state(std::shared_ptr<AppState> state);
  // The registered state, or null.
  std::shared_ptr<AppState> get() const;
  // Waits until a state is registered: a call that arrives before the start-up
  // hook has finished waits for it.
  std::shared_ptr<AppState> wait() const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable registered_;
  std::shared_ptr<AppState> state_;
};

// The engine's events, broadcast to every window through the shell.
class ShellEvents : public EventSink {
 public:
  explicit ShellEvents(Shell& shell) : shell_(shell) {}
  Status emit(std::string_view name, const json::Value& payload) override;

 private:
  Shell& shell_;
};

// Work a command starts and does not wait for: the send pass after a message
// is queued, the second raise of a new window. Each task runs on a thread of
// its own; the program never waits for them, a test can, and the work's owner
// waits for the tasks still running before it goes away.
class BackgroundWork {
 public:
  BackgroundWork() = default;
  BackgroundWork(const BackgroundWork&) = delete;
  BackgroundWork& operator=(const BackgroundWork&) = delete;
  ~BackgroundWork() { wait_idle(); }

  // When the system gives no thread the task runs at once on the caller.
  void start(std::function<void()> task);
  // Returns once no task is running.
  void wait_idle();

 private:
  void finished();

  std::mutex mutex_;
  std::condition_variable idle_;
  std::size_t running_ = 0;
};

struct Application {
  explicit Application(Shell& the_shell, EngineOptions engine = {})
      : shell(the_shell), options(std::move(engine)), events(the_shell) {}
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  Shell& shell;
  EngineOptions options;
  ShellEvents events;
  ManagedState state;
  // Set by the first hand-over: a later window's page saying it is ready must
  // not pull the main window over that window.
  std::atomic<bool> handed_over{false};
  EarlyFolders early_folders;
  LayoutFailures layout_failures;
  KeptComposers kept_composers;
  // Last, so that it is the first to go: its tasks use everything above.
  BackgroundWork background;
};

}  // namespace tovra::desktop
