#include "dispatcher.hpp"

#include <exception>
#include <memory>
#include <optional>

#include "arguments.hpp"
#include "command_table.hpp"
#include "commands/command_body.hpp"
#include "engine/cache/bodies.hpp"
#include "engine/state/account_work.hpp"
#include "net/stream/stop_signal.hpp"

namespace tovra::desktop {
namespace {

Answer failure(std::string sentence) { return Answer{false, json::Value(std::move(sentence))}; }

// Commands that only read: equal calls made while one runs (the page asking
// again for a list a slow server has not given yet) share its answer, so
// they never hold more workers. Their key is the one the accounts' work is
// joined by (AccountWork::share), so a save of an account forgets it.
std::optional<WorkKey> shared_read(const CommandSpec& spec, const Arguments& args) {
  const auto limit = [&] { return args.optional_u32("limit").value_or(0); };
  const auto refresh = [&] { return args.optional_boolean("refresh").value_or(false); };
  const std::string_view name = spec.name;
  if (name == "list_folders") return WorkKey{.read = SharedRead::folder_list, .account_id = args.text("accountId")};
  if (name == "list_messages") {
    return WorkKey{.read = SharedRead::folder_messages, .account_id = args.text("accountId"),
                   .folder = args.text("folder"), .limit = limit(), .refresh = refresh()};
  }
  if (name == "unified_inbox") return WorkKey{.read = SharedRead::unified_inbox, .limit = limit(), .refresh = refresh()};
  if (name == "search_messages") {
    return WorkKey{.read = SharedRead::folder_search, .account_id = args.text("accountId"),
                   .folder = args.text("folder"), .query = args.text("query"), .limit = limit()};
  }
  if (name == "unified_search") {
    return WorkKey{.read = SharedRead::unified_search, .query = args.text("query"), .limit = limit()};
  }
  return std::nullopt;
}

// Each command has a view of the shared state of its own, with one deadline
// for all its server work; a command for one account is stamped with it, so
// its work stops, and writes nothing, once that account is saved or deleted.
std::shared_ptr<AppState> command_view(Application& app, const CommandSpec& spec, const Arguments& args) {
  if (!spec.needs_state) return nullptr;
  std::shared_ptr<AppState> shared = app.state.wait();
  const json::Value* account = args.find("accountId");
  if (!account || !account->is_string()) return std::make_shared<AppState>(for_command(*shared));
  return std::make_shared<AppState>(for_account(for_command(*shared), account->get<std::string>()));
}

Answer run_body(Application& app, const CommandSpec& spec, const Arguments& args, std::shared_ptr<AppState> state) {
  const CommandBodies& bodies = command_bodies();
  auto body = bodies.find(spec.name);
  if (body == bodies.end()) return failure(not_built_yet(spec.name));
  CommandContext context{app, args, state};
  try {
    Result<json::Value> result = body->second(context);
    if (result) return Answer{true, std::move(result).value()};
    if (result.kind() == FailureKind::stopped || (state && state->cache.stale())) return stopped_answer();
    return failure(result.error());
  } catch (const std::exception& e) {
    return failure("the command " + std::string(spec.name) + " failed: " + e.what());
  }
}

// The account whose queue a call waits in: every command for one account
// but those that read the cache first, which never wait on a server's work
// (a call that reads one message waits only when the cache lacks it).
std::optional<std::string> queued_for(const CommandSpec& spec, const Arguments& args) {
  if (spec.mode != Mode::async || !spec.needs_state) return std::nullopt;
  if (spec.name == "cached_folders" || spec.name == "cached_messages") return std::nullopt;
  if (spec.name == "list_messages" && !args.optional_boolean("refresh").value_or(false)) return std::nullopt;
  const json::Value* account = args.find("accountId");
  if (!account || !account->is_string()) return std::nullopt;
  return account->get<std::string>();
}

// Calls that read one message (to show it, answer it, forward it, print it
// or save a file of it): when the cache holds it they never wait in the
// account's queue, however long the work there takes.
bool reads_one_message(const CommandSpec& spec) {
  const std::string_view name = spec.name;
  return name == "open_message" || name == "reply_draft" || name == "forward_draft" || name == "export_pdf" ||
         name == "save_attachment";
}

bool message_cached(AppState& state, const Arguments& args) {
  Result<bool> cached = state.read_cache([&](CacheConnection& conn) -> Result<bool> {
    return has_cached_body(conn, args.text("accountId"), args.text("folder"), args.u32("uid"));
  });
  return cached && *cached;
}

Answer run_command(Application& app, const CommandSpec& spec, const std::optional<json::Value>& payload) {
  Result<Arguments> args = read_arguments(spec, payload);
  if (!args) return failure(args.error());
  std::shared_ptr<AppState> state = command_view(app, spec, args.value());
  return run_body(app, spec, args.value(), std::move(state));
}

}  // namespace

std::string command_not_found(std::string_view name) { return "Command " + std::string(name) + " not found"; }

std::string not_built_yet(std::string_view name) { return std::string(name) + " is not built yet"; }

Dispatcher::Dispatcher(Application& app, std::size_t workers)
    : app_(app), workers_(workers), every_account_workers_(workers) {}

Dispatcher::~Dispatcher() {
  std::unique_lock lock(in_flight_->mutex);
  in_flight_->stopping = true;
  in_flight_->idle.wait(lock, [&] { return in_flight_->running == 0; });
}

Answer stopped_answer() {
  json::Value value = json::Value::object();
  value["stopped"] = true;
  value["message"] = std::string(net::kStopped);
  return Answer{false, std::move(value)};
}

bool Dispatcher::dispatch(Call call) {
  const CommandSpec* spec = find_command(call.name);
  if (!spec) return false;
  if (spec->mode == Mode::sync) {
    call.reply(run_command(app_, *spec, call.payload));
    return true;
  }
  Result<Arguments> args = read_arguments(*spec, call.payload);
  if (!args) {
    call.reply(failure(args.error()));
    return true;
  }
  // An equal call running (and begun since its accounts last changed)
  // answers this one too, without a worker of its own.
  std::shared_ptr<AppState> shared = spec->needs_state ? app_.state.get() : nullptr;
  std::optional<WorkKey> key = shared ? shared_read(*spec, args.value()) : std::nullopt;
  std::shared_ptr<AccountWork::Sharing> sharing;
  if (key) {
    AccountWork::Done told = [this, reply = call.reply](const std::shared_ptr<const void>& outcome) {
      app_.shell.post_to_main([reply, answer = *static_cast<const Answer*>(outcome.get())] { reply(answer); });
    };
    // Joined to work of a silent server, the call is told the account is
    // still busy when a call waiting for its turn would be.
    AccountWork::Busy busy = [this, reply = call.reply](const std::string& sentence) {
      app_.shell.post_to_main([reply, sentence] { reply(failure(sentence)); });
    };
    sharing = shared->account_work.share(*key, std::move(told), std::move(busy));
    if (!sharing) return true;
  }
  const std::optional<std::string> account = shared ? queued_for(*spec, args.value()) : std::nullopt;
  // Nothing keeps or cancels the task; it answers on the main thread when it
  // is done.
  auto task = [this, spec, shared, sharing, reply = std::move(call.reply), args = args.value()]() mutable {
    Answer answer = run_body(app_, *spec, args, command_view(app_, *spec, args));
    if (sharing) {
      shared->account_work.finish(sharing, std::make_shared<const Answer>(std::move(answer)));
      return;
    }
    // Moved on, never copied: an answer can hold a whole message.
    app_.shell.post_to_main([reply = std::move(reply), answer = std::move(answer)]() mutable { reply(std::move(answer)); });
  };
  // A command for one account waits in that account's queue, without a
  // worker, so however many calls a stalled account is sent, the others'
  // calls find workers free.
  auto queued = [shared, account, in_flight = in_flight_](std::function<void()> work) {
    shared->account_work.queue(*account, [in_flight, work = std::move(work)] {
      {
        std::lock_guard lock(in_flight->mutex);
        if (in_flight->stopping) return;
        ++in_flight->running;
      }
      work();
      std::lock_guard lock(in_flight->mutex);
      if (--in_flight->running == 0) in_flight->idle.notify_all();
    });
  };
  if (account && reads_one_message(*spec)) {
    (void)workers_.spawn<void>([shared, queued, read = args.value(), task = std::move(task)]() mutable -> Status {
      if (message_cached(*shared, read)) {
        task();
      } else {
        queued(std::move(task));
      }
      return {};
    });
    return true;
  }
  if (account) {
    queued(std::move(task));
    return true;
  }
  BlockingPool& workers = key && key->account_id.empty() ? every_account_workers_ : workers_;
  (void)workers.spawn<void>([task = std::move(task)]() mutable -> Status {
    task();
    return {};
  });
  return true;
}

void handle_call(Dispatcher& dispatcher, Call call) {
  ReplyChannel reply = call.reply;
  const std::string name = call.name;
  if (!dispatcher.dispatch(std::move(call))) reply(failure(command_not_found(name)));
}

}  // namespace tovra::desktop
