/*
 * Moves the configuration directory into a context and lets the variant's held command pick the
 * run overload that executes it.
 */
#include "runner.hpp"

#include <utility>
#include <variant>

#include "commands/commands.hpp"

namespace tovra::cli {

CliStatus run_command(Cli cli, const net::StreamOptions& connections, std::chrono::milliseconds account_patience) {
  const CommandContext context{cli.json, std::move(cli.config_dir), connections, account_patience};
  return std::visit([&](auto& command) { return run(context, command); }, cli.command);
}

}  // namespace tovra::cli
