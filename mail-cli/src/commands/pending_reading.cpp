// Reading, changing and account-test subcommands not written yet. A body moves to its own
// file in this folder when it is written, and its line below goes.

#include "commands/pending.hpp"

namespace tovra::cli {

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
CliStatus run(const CommandContext& c, const TestCommand&) { return not_available(c, "test"); }

}  // namespace tovra::cli
