// tovra_email: the desktop program.
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "gtk_shell.hpp"
#include "launch_arguments.hpp"
#include "launch_composer.hpp"
#include "run.hpp"

int main(int argc, char** argv) {
  using namespace tovra::desktop;
  // The views point into argv, which lasts as long as main does.
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  tovra::Result<LaunchArguments> launch = read_launch_arguments(args);
  if (!launch) {
    std::fprintf(stderr, "tovra_email: %s\n%.*s", launch.error().c_str(), static_cast<int>(kLaunchUsage.size()),
                 kLaunchUsage.data());
    return 2;
  }
  // Comes before the display check, so an answer is printed with status 0 even where there is no
  // display.
  if (launch->answer) {
    std::fputs(launch->answer->c_str(), stdout);
    return 0;
  }
  // Said in our own words before the toolkit says it in its own.
  if (!names_a_display(std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY"))) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(kNoDisplay.size()), kNoDisplay.data());
    return 1;
  }
  // Declared before the host that is built on it, so it is destroyed after the host.
  GtkShell shell;
  MainPageHost host(shell, launch->compose ? mailto_main_page(*launch->compose) : "");
  return run(host);
}
