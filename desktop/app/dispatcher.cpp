#include "dispatcher.hpp"

#include <exception>

#include "arguments.hpp"
#include "command_table.hpp"
#include "commands/command_body.hpp"

namespace tovra::desktop {
namespace {

Answer failure(std::string sentence) { return Answer{false, json::Value(std::move(sentence))}; }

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
  (void)workers_.spawn<void>([this, spec, call = std::move(call)]() -> Status {
    Answer answer = run_command(app_, *spec, call.payload);
    // Moved on, never copied: an answer can hold a whole message.
    app_.shell.post_to_main([reply = call.reply, answer = std::move(answer)]() mutable { reply(std::move(answer)); });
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
