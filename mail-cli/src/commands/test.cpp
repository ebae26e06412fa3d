/*
 * Finds the named account, has its servers tested with the workspace's config directory, and
 * prints the resulting sentence or turns the failure into the command's error.
 */
#include "commands/commands.hpp"
#include "commands/resolve.hpp"
#include "engine/signin/account_test.hpp"
#include "output.hpp"

namespace tovra::cli {

CliStatus run(const CommandContext& context, const TestCommand& command) {
  auto opened = open_account(context, command.account);
  if (!opened) return std::move(opened).take_error();
  Result<std::string> answered = test_account_servers(opened.value().state->config_dir, opened.value().account);
  if (!answered) return failed(answered);
  return print_result(context.json, *answered);
}

}  // namespace tovra::cli
