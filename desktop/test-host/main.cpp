// tovra-test-host --config-dir DIR [--port N] [--dist DIR] [--content-policy POLICY] [--oauth-origin URL] [--io-timeout-ms N]
// Prints its address as its first line, then serves until it is stopped.

#include <cstdio>

#include "host_server.hpp"

int main(int argc, char** argv) {
  auto options = tovra::desktop::host::parse_host_arguments(argc, argv);
  if (!options) {
    std::fprintf(stderr, "%s\nusage: tovra-test-host --config-dir DIR [--port N] [--dist DIR] [--content-policy POLICY] [--oauth-origin URL] [--io-timeout-ms N]\n",
                 options.error().c_str());
    return 2;
  }
  return tovra::desktop::host::run_host(options.value());
}
