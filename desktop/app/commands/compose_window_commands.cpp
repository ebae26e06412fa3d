// Opening a composer or a message window, or bringing forward the one that
// is already open under that label.

#include "commands/command_body.hpp"
#include "compose_windows.hpp"

namespace tovra::desktop {
namespace {

// The composer's WindowSpec: `label` and `title`, both required; other keys
// are ignored. An open composer keeps its title and content.
Result<json::Value> open_composer(CommandContext& call) {
  std::string label, title;
  try {
    json::ObjectReader spec(call.args.record("spec"), "");
    label = spec.required_text("label");
    title = spec.required_text("title");
  } catch (const json::ReadError& e) {
    return invalid_argument("open_composer", "spec", e.message);
  }
  Shell& shell = call.app.shell;
  if (shell.window_exists(label)) {
    (void)shell.focus_window(label);
    return json::Value(nullptr);
  }
  if (Status made = shell.create_window(composer_window(std::move(label), std::move(title))); !made) {
    return std::move(made).take_error();
  }
  return json::Value(nullptr);
}

// A new message window is raised at once and again a moment later, so that
// it ends up in front of the window the user double-clicked in.
Result<json::Value> open_message_window(CommandContext& call) {
  WindowRequest request =
      message_window(call.args.text("accountId"), call.args.text("folder"), call.args.u32("uid"), call.args.text("title"),
                     {call.args.optional_u32("uidValidity"), call.args.optional_u32("accountVersion")});
  Shell& shell = call.app.shell;
  if (shell.window_exists(request.label)) {
    (void)shell.focus_window(request.label);
    return json::Value(nullptr);
  }
  if (Status made = shell.create_window(request); !made) return std::move(made).take_error();
  raise_window(shell, request.label);
  raise_window_later(call.app, request.label);
  return json::Value(nullptr);
}

}  // namespace

void add_compose_window_commands(CommandBodies& bodies) {
  bodies.emplace("open_composer", open_composer);
  bodies.emplace("open_message_window", open_message_window);
}

}  // namespace tovra::desktop
