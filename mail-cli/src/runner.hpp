#pragma once
// Runs the one command of the parsed command line.

#include "cli.hpp"
#include "errors.hpp"
#include "net/stream/stream.hpp"

namespace tovra::cli {

// Dispatches to the subcommand's body (commands/); every body opens the
// workspace itself and prints its own result. `connections` bounds the
// run's IMAP and POP3 connections, all of which end by one deadline.
CliStatus run_command(Cli cli, const net::StreamOptions& connections = {});

}  // namespace tovra::cli
