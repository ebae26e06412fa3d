#pragma once
// The failure of a subcommand whose body is not part of the program yet: it
// opens the workspace like every command does, then fails honestly.

#include <string_view>

#include "commands/commands.hpp"

namespace tovra::cli {

CliStatus not_available(const CommandContext& context, std::string_view name);

}  // namespace tovra::cli
