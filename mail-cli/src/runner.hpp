#pragma once
// Runs the one command of the parsed command line.

#include "cli.hpp"
#include "errors.hpp"

namespace tovra::cli {

// Dispatches to the subcommand's body (commands/); every body opens the
// workspace itself and prints its own result.
CliStatus run_command(Cli cli);

}  // namespace tovra::cli
