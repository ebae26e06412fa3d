#pragma once
// Reading the process's arguments against the model: either a Cli record to
// run, or what the parser itself answers (help, version, a usage error) with
// its stream and exit code.

#include <string>
#include <variant>
#include <vector>

#include "cli.hpp"

namespace tovra::cli {

// The parser answered by itself: text for standard output and for standard
// error, and the process exit code (0 for help and version, 2 for usage
// errors).
struct ParseExit {
  int code = 0;
  std::string out;
  std::string err;
};

using ParseOutcome = std::variant<Cli, ParseExit>;

// args: the command line without the program name.
ParseOutcome parse_command_line(const std::vector<std::string>& args);

}  // namespace tovra::cli
