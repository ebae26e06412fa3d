/*
 * Sorts the command line into a message to compose, a text to print or a plain start, and checks
 * whether a display is named.
 */
#include "launch_arguments.hpp"

#include "context.hpp"
#include "tools/cli_tool.hpp"

namespace tovra::desktop {

bool names_a_display(const char* display, const char* wayland_display) {
  // Each pointer is tested before its first character is read, so null and empty count alike.
  return (display && *display) || (wayland_display && *wayland_display);
}

Result<LaunchArguments> read_launch_arguments(const std::vector<std::string_view>& args) {
  LaunchArguments launch;
  if (args.empty()) return launch;
  if (args.size() > 1) return fail("Give at most one mailto: link.");
  const std::string_view argument = args.front();
  if (argument == "--help" || argument == "-h") {
    launch.answer = std::string(kLaunchUsage);
  } else if (argument == "--version") {
    const AppContext context = build_context();
    launch.answer = context.product_name + " " + context.version + "\n";
  } else if (argument == "--cli-status") {
    launch.answer = json::compact(cli_status_json(current_cli_status())) + "\n";
  } else if (argument.starts_with("-")) {
    // Comes after the known options and before the link, so a mistyped option is reported as an
    // option.
    return fail("Unknown option " + std::string(argument) + ".");
  } else {
    Result<MailtoLink> link = parse_mailto(argument);
    if (!link) return std::move(link).take_error();
    launch.compose = std::move(link).value();
  }
  return launch;
}

}  // namespace tovra::desktop
