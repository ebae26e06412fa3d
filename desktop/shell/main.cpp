// tovra_email: the desktop program.
#include <cstdio>
#include <string_view>
#include <vector>

#include "gtk_shell.hpp"
#include "launch_arguments.hpp"
#include "launch_composer.hpp"
#include "run.hpp"

int main(int argc, char** argv) {
  using namespace tovra::desktop;
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  tovra::Result<LaunchArguments> launch = read_launch_arguments(args);
  if (!launch) {
    std::fprintf(stderr, "tovra_email: %s\n%.*s", launch.error().c_str(), static_cast<int>(kLaunchUsage.size()),
                 kLaunchUsage.data());
    return 2;
  }
  if (launch->answer) {
    std::fputs(launch->answer->c_str(), stdout);
    return 0;
  }
  SetupOptions setup;
  if (launch->compose) setup.composer = mailto_composer_window(*launch->compose);
  GtkShell shell;
  return run(shell, setup);
}
