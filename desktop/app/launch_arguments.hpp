#pragma once
// What tovra_email is asked on its command line: nothing (start as usual), a
// mailto: link to write to (what a desktop hands over when the user clicks a
// mail link in another program), or one of the options that answer on
// standard output without opening a window.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "mailto_link.hpp"

namespace tovra::desktop {

inline constexpr std::string_view kLaunchUsage =
    "usage: tovra_email [mailto:ADDRESS[?subject=...&body=...]]\n"
    "       tovra_email --cli-status | --version | --help\n";

struct LaunchArguments {
  std::optional<MailtoLink> compose;
  // The text to print instead of starting: the usage, the version, or the
  // command-line tool's status as JSON (--cli-status).
  std::optional<std::string> answer;
};

inline constexpr std::string_view kNoDisplay =
    "tovra_email needs a graphical session: DISPLAY or WAYLAND_DISPLAY is not set.";

// Whether the environment names a display to open: DISPLAY or WAYLAND_DISPLAY
// set and not empty (either may be null).
bool names_a_display(const char* display, const char* wayland_display);

// args without the program's own name. At most one argument; an unknown
// option or a link that is not mailto: is an error.
Result<LaunchArguments> read_launch_arguments(const std::vector<std::string_view>& args);

}  // namespace tovra::desktop
