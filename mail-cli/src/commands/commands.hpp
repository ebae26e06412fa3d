#pragma once
// The bodies of the 21 subcommands, one overload per parsed command; each is
// defined in its own file of this folder.
//
// A body prints its own result (output.hpp) and returns a CliError for the
// entry to report. One run prints at most one JSON document: a body that has
// already printed a result saying it failed (outbox --send with --json: one
// object with ok false) returns its error with `reported` set, so only the
// exit code follows.

#include <filesystem>
#include <optional>

#include "cli.hpp"
#include "errors.hpp"
#include "engine/state/account_work.hpp"
#include "net/stream/stream.hpp"

namespace tovra::cli {

// What every body gets besides its own arguments: the global options, the
// limits of the run's server connections and the accounts' patience (the
// defaults; tests make them short).
struct CommandContext {
  bool json = false;
  std::optional<std::filesystem::path> config_dir;
  net::StreamOptions connections;
  std::chrono::milliseconds account_patience = kAccountPatience;
};

CliStatus run(const CommandContext& context, const AccountsCommand& command);
CliStatus run(const CommandContext& context, const FoldersCommand& command);
CliStatus run(const CommandContext& context, const ListCommand& command);
CliStatus run(const CommandContext& context, const ReadCommand& command);
CliStatus run(const CommandContext& context, const SearchCommand& command);
CliStatus run(const CommandContext& context, const SeenCommand& command);
CliStatus run(const CommandContext& context, const FlagCommand& command);
CliStatus run(const CommandContext& context, const ArchiveCommand& command);
CliStatus run(const CommandContext& context, const MoveCommand& command);
CliStatus run(const CommandContext& context, const DeleteCommand& command);
CliStatus run(const CommandContext& context, const SendCommand& command);
CliStatus run(const CommandContext& context, const ReplyCommand& command);
CliStatus run(const CommandContext& context, const ForwardCommand& command);
CliStatus run(const CommandContext& context, const DraftCommand& command);
CliStatus run(const CommandContext& context, const ContactsCommand& command);
CliStatus run(const CommandContext& context, const CalendarCommand& command);
CliStatus run(const CommandContext& context, const SignatureCommand& command);
CliStatus run(const CommandContext& context, const TestCommand& command);
CliStatus run(const CommandContext& context, const GuidanceCommand& command);
CliStatus run(const CommandContext& context, const OutboxCommand& command);
CliStatus run(const CommandContext& context, const DoctorCommand& command);

}  // namespace tovra::cli
