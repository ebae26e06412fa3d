#include "runner.hpp"

#include <utility>
#include <variant>

#include "commands/commands.hpp"

namespace tovra::cli {

CliStatus run_command(Cli cli, const net::StreamOptions& connections) {
  const CommandContext context{cli.json, std::move(cli.config_dir), connections};
  return std::visit([&](auto& command) { return run(context, command); }, cli.command);
}

}  // namespace tovra::cli
