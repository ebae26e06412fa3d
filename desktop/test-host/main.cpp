// tovra-test-host --config-dir DIR [--port N] [--dist DIR] [--content-policy POLICY] [--oauth-origin URL] [--io-timeout-ms N]
// Prints its address as its first line, then serves until it is stopped.
// tovra-test-host --print-command-table
// Prints the program's command table, a command a line: its name, then each
// argument as key=type, tab-separated ("?" ends the type of an optional one).

#include <cstdio>
#include <cstring>
#include <string>

#include "command_table.hpp"
#include "host_server.hpp"

namespace {

int print_command_table() {
  using namespace tovra::desktop;
  std::string text;
  for (const CommandSpec& command : command_table()) {
    text += command.name;
    for (const ArgSpec& arg : command.args) {
      ((text += '\t') += arg.key) += '=';
      text += arg_type_name(arg.type);
    }
    text += '\n';
  }
  return std::fputs(text.c_str(), stdout) >= 0 && std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--print-command-table") == 0) return print_command_table();
  auto options = tovra::desktop::host::parse_host_arguments(argc, argv);
  if (!options) {
    std::fprintf(stderr, "%s\nusage: tovra-test-host --config-dir DIR [--port N] [--dist DIR] [--content-policy POLICY] [--oauth-origin URL] [--io-timeout-ms N]\n       tovra-test-host --print-command-table\n",
                 options.error().c_str());
    return 2;
  }
  return tovra::desktop::host::run_host(options.value());
}
