// Subcommands whose bodies are not part of the program yet. Each opens the
// workspace like every command does, then fails honestly; a body moves to
// its own file here when it is written, and its line below goes.

#include <string>
#include <string_view>

#include "commands/commands.hpp"
#include "workspace.hpp"

namespace tovra::cli {
namespace {

CliStatus not_available(const CommandContext& context, std::string_view name) {
  auto workspace = open_workspace(context.config_dir);
  if (!workspace) return std::move(workspace).take_error();
  return CliError{std::string(name) + " is not available yet", ErrorKind::failure};
}

}  // namespace

CliStatus run(const CommandContext& c, const AccountsCommand&) { return not_available(c, "accounts"); }
CliStatus run(const CommandContext& c, const FoldersCommand&) { return not_available(c, "folders"); }
CliStatus run(const CommandContext& c, const ListCommand&) { return not_available(c, "list"); }
CliStatus run(const CommandContext& c, const ReadCommand&) { return not_available(c, "read"); }
CliStatus run(const CommandContext& c, const SearchCommand&) { return not_available(c, "search"); }
CliStatus run(const CommandContext& c, const SeenCommand&) { return not_available(c, "seen"); }
CliStatus run(const CommandContext& c, const FlagCommand&) { return not_available(c, "flag"); }
CliStatus run(const CommandContext& c, const ArchiveCommand&) { return not_available(c, "archive"); }
CliStatus run(const CommandContext& c, const MoveCommand&) { return not_available(c, "move"); }
CliStatus run(const CommandContext& c, const DeleteCommand&) { return not_available(c, "delete"); }
CliStatus run(const CommandContext& c, const SendCommand&) { return not_available(c, "send"); }
CliStatus run(const CommandContext& c, const ReplyCommand&) { return not_available(c, "reply"); }
CliStatus run(const CommandContext& c, const ForwardCommand&) { return not_available(c, "forward"); }
CliStatus run(const CommandContext& c, const DraftCommand&) { return not_available(c, "draft"); }
CliStatus run(const CommandContext& c, const ContactsCommand&) { return not_available(c, "contacts"); }
CliStatus run(const CommandContext& c, const CalendarCommand&) { return not_available(c, "calendar"); }
CliStatus run(const CommandContext& c, const SignatureCommand&) { return not_available(c, "signature"); }
CliStatus run(const CommandContext& c, const TestCommand&) { return not_available(c, "test"); }
CliStatus run(const CommandContext& c, const GuidanceCommand&) { return not_available(c, "guidance"); }
CliStatus run(const CommandContext& c, const OutboxCommand&) { return not_available(c, "outbox"); }
CliStatus run(const CommandContext& c, const DoctorCommand&) { return not_available(c, "doctor"); }

}  // namespace tovra::cli
