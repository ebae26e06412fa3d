#include "dispatcher.hpp"

#include <algorithm>
#include <array>
#include <exception>

#include "arguments.hpp"
#include "command_table.hpp"
#include "commands/command_body.hpp"

namespace tovra::desktop {
namespace {

Answer failure(std::string sentence) { return Answer{false, json::Value(std::move(sentence))}; }

// Commands that only read: equal calls made while one runs (the page asking
// again for a list a slow server has not given yet) share its answer, so
// they never hold more workers.
constexpr std::array<std::string_view, 5> kJoinable = {"list_folders", "list_messages", "unified_inbox",
                                                       "search_messages", "unified_search"};

bool joinable(std::string_view name) {
  return std::find(kJoinable.begin(), kJoinable.end(), name) != kJoinable.end();
}

Answer run_command(Application& app, const CommandSpec& spec, const std::optional<json::Value>& payload) {
  Result<Arguments> args = read_arguments(spec, payload);
  if (!args) return failure(args.error());
  const CommandBodies& bodies = command_bodies();
  auto body = bodies.find(spec.name);
  if (body == bodies.end()) return failure(not_built_yet(spec.name));

  // Each command has a view of the shared state of its own, with one deadline
  // for all its server work.
  std::shared_ptr<AppState> state = spec.needs_state ? app.state.wait() : nullptr;
  if (state) state = std::make_shared<AppState>(for_command(*state));
  CommandContext context{app, args.value(), std::move(state)};
  try {
    Result<json::Value> result = body->second(context);
    if (!result) return failure(result.error());
    return Answer{true, std::move(result).value()};
  } catch (const std::exception& e) {
    return failure("the command " + std::string(spec.name) + " failed: " + e.what());
  }
}

}  // namespace

std::string command_not_found(std::string_view name) { return "Command " + std::string(name) + " not found"; }

std::string not_built_yet(std::string_view name) { return std::string(name) + " is not built yet"; }

Dispatcher::Dispatcher(Application& app, std::size_t workers) : app_(app), workers_(workers) {}

bool Dispatcher::dispatch(Call call) {
  const CommandSpec* spec = find_command(call.name);
  if (!spec) return false;
  if (spec->mode == Mode::sync) {
    call.reply(run_command(app_, *spec, call.payload));
    return true;
  }
  // Nothing keeps or cancels the task; it answers on the main thread when it
  // is done.
  if (joinable(spec->name) && call.payload) {
    const std::string key = std::string(spec->name) + " " + call.payload->dump();
    if (joined(key, call.reply)) return true;
    (void)workers_.spawn<void>([this, spec, key, payload = std::move(call.payload)]() -> Status {
      answer_joined(key, run_command(app_, *spec, payload));
      return {};
    });
    return true;
  }
  (void)workers_.spawn<void>([this, spec, call = std::move(call)]() -> Status {
    Answer answer = run_command(app_, *spec, call.payload);
    // Moved on, never copied: an answer can hold a whole message.
    app_.shell.post_to_main([reply = call.reply, answer = std::move(answer)]() mutable { reply(std::move(answer)); });
    return {};
  });
  return true;
}

bool Dispatcher::joined(const std::string& key, const ReplyChannel& reply) {
  std::lock_guard lock(joined_mutex_);
  auto [entry, first] = running_.try_emplace(key);
  entry->second.push_back(reply);
  return !first;
}

void Dispatcher::answer_joined(const std::string& key, const Answer& answer) {
  std::vector<ReplyChannel> replies;
  {
    std::lock_guard lock(joined_mutex_);
    auto entry = running_.find(key);
    if (entry == running_.end()) return;
    replies = std::move(entry->second);
    running_.erase(entry);
  }
  app_.shell.post_to_main([replies = std::move(replies), answer] {
    for (const ReplyChannel& reply : replies) reply(answer);
  });
}

void handle_call(Dispatcher& dispatcher, Call call) {
  ReplyChannel reply = call.reply;
  const std::string name = call.name;
  if (!dispatcher.dispatch(std::move(call))) reply(failure(command_not_found(name)));
}

}  // namespace tovra::desktop
