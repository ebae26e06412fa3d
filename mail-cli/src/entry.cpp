#include "entry.hpp"

#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "args.hpp"
#include "output.hpp"
#include "runner.hpp"
#include "store/remembered_files.hpp"
#include "terminal.hpp"

namespace tovra::cli {
namespace {

// A command that throws is a bug or an exhausted machine; it still ends as a
// failure with a sentence, not as a crash.
CliStatus run_guarded(Cli cli) {
  try {
    return run_command(std::move(cli));
  } catch (const std::exception& e) {
    return CliError{std::string("unexpected failure: ") + e.what(), ErrorKind::failure};
  }
}

// An answer that could not be written (a full disk, a closed pipe) is no
// success: the caller would take the missing output for an empty one.
int answered(int code) {
  std::cout.flush();
  if (std::cout) return code;
  std::cerr << "could not write the answer to standard output\n" << std::flush;
  return code == 0 ? 1 : code;
}

}  // namespace

void report_failure(const CliError& error, bool json, std::ostream& out, std::ostream& err) {
  if (error.reported) return;
  if (json) {
    JsonValue report{{"error", error.message}, {"ok", false}};
    out << report.dump(-1, ' ', false, JsonValue::error_handler_t::replace) << '\n';
  } else {
    // Failure sentences often quote a server's reply: keep its control
    // characters away from the terminal too.
    err << terminal_safe(error.message) << '\n';
  }
}

int cli_main(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);

  auto parsed = parse_command_line(args);
  if (auto* answer = std::get_if<ParseExit>(&parsed)) {
    std::cout << answer->out << std::flush;
    std::cerr << answer->err << std::flush;
    return answered(answer->code);
  }
  Cli cli = std::get<Cli>(std::move(parsed));
  const bool json = cli.json;
  // One command per run: accounts.json and the sealing key are read once,
  // however many steps of the command need them.
  remember_file_reads(true);
  CliStatus status = run_guarded(std::move(cli));
  remember_file_reads(false);
  if (status.ok()) return answered(0);
  report_failure(status.error(), json, std::cout, std::cerr);
  return answered(status.error().exit_code());
}

}  // namespace tovra::cli
