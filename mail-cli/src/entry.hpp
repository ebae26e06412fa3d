#pragma once
// The program entry: parse, run one command, report its failure, and choose
// the exit code.

#include <iosfwd>

#include "errors.hpp"

namespace tovra::cli {

int cli_main(int argc, char** argv);

// A failed command: with json one compact line {"error": …, "ok": false} on
// out, else the message and a line break on err. A failure the command has
// already reported prints nothing.
void report_failure(const CliError& error, bool json, std::ostream& out, std::ostream& err);

}  // namespace tovra::cli
