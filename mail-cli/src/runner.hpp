#pragma once
// Runs the one command of the parsed command line.

#include "cli.hpp"
#include "errors.hpp"
#include <chrono>

#include "engine/state/account_work.hpp"
#include "net/stream/stream.hpp"

namespace tovra::cli {

// Dispatches to the subcommand's body (commands/); every body opens the
// workspace itself and prints its own result. `connections` bounds the
// run's IMAP and POP3 connections, all of which end by one deadline;
// `account_patience` its waits for a busy account.
CliStatus run_command(Cli cli, const net::StreamOptions& connections = {},
                      std::chrono::milliseconds account_patience = kAccountPatience);

}  // namespace tovra::cli
