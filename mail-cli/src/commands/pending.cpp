/*
 * Opens the workspace only so that its own failure is reported first; when it opens, the command
 * fails all the same.
 */
#include "commands/pending.hpp"

#include <string>

#include "workspace.hpp"

namespace tovra::cli {

CliStatus not_available(const CommandContext& context, std::string_view name) {
  auto workspace = open_workspace(context.config_dir);
  if (!workspace) return std::move(workspace).take_error();
  return CliError{std::string(name) + " is not available yet", ErrorKind::failure};
}

}  // namespace tovra::cli
