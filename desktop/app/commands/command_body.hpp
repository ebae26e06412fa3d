#pragma once
// What a command body is given and gives back: its read arguments, the
// application (shell, options, events) and, for commands that take it, the
// shared state; one JSON value or one sentence.

#include <functional>
#include <map>
#include <memory>
#include <string_view>

#include "application.hpp"
#include "arguments.hpp"
#include "common/json.hpp"
#include "common/result.hpp"

namespace tovra::desktop {

struct CommandContext {
  Application& app;
  const Arguments& args;
  std::shared_ptr<AppState> state;  // null for a command that does not take it
};

using CommandBody = std::function<Result<json::Value>(CommandContext&)>;
using CommandBodies = std::map<std::string_view, CommandBody>;

// Each file of commands adds its bodies by name.
void add_inline_commands(CommandBodies& bodies);
void add_window_commands(CommandBodies& bodies);
void add_engine_commands(CommandBodies& bodies);
void add_settings_commands(CommandBodies& bodies);
void add_diagnostics_commands(CommandBodies& bodies);
void add_calendar_commands(CommandBodies& bodies);
void add_tool_commands(CommandBodies& bodies);
void add_cleanup_commands(CommandBodies& bodies);
void add_archive_commands(CommandBodies& bodies);
void add_archive_browse_commands(CommandBodies& bodies);
void add_compose_commands(CommandBodies& bodies);
void add_send_commands(CommandBodies& bodies);
void add_compose_window_commands(CommandBodies& bodies);
void add_kept_composer_commands(CommandBodies& bodies);
void add_mailbox_commands(CommandBodies& bodies);
void add_message_commands(CommandBodies& bodies);
void add_sender_commands(CommandBodies& bodies);
void add_attachment_commands(CommandBodies& bodies);
void add_account_commands(CommandBodies& bodies);
void add_outbox_commands(CommandBodies& bodies);
void add_contact_commands(CommandBodies& bodies);
void add_remote_image_commands(CommandBodies& bodies);

// Every body built so far; the table's other names answer "{name} is not
// built yet".
const CommandBodies& command_bodies();

}  // namespace tovra::desktop
