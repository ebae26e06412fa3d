// The settings dialog's command-line tool and assistant skill panels: where
// tovramail is and whether a terminal reaches it, and the skill document
// written into or removed from the assistant's skills folder.

#include "commands/command_body.hpp"
#include "tools/cli_tool.hpp"
#include "tools/skill.hpp"

namespace tovra::desktop {
namespace {

Result<json::Value> cli_status(CommandContext&) { return cli_status_json(current_cli_status()); }

// Installing changes nothing: the program is reached where it is, or not.
Result<json::Value> install_cli(CommandContext&) {
  const CliStatus status = current_cli_status();
  if (!status.bundled_path) return fail("The command-line tool isn't included in this build.");
  return cli_status_json(status);
}

Result<json::Value> list_skills(CommandContext&) { return list_skill_infos(home_folder()); }

Result<json::Value> read_skill_text(CommandContext& call) {
  auto text = read_skill(call.args.text("name"));
  if (!text) return std::move(text).take_error();
  return json::Value(std::string(*text));
}

Result<json::Value> install(CommandContext& call) { return install_skill(home_folder(), call.args.text("name")); }
Result<json::Value> uninstall(CommandContext& call) { return uninstall_skill(home_folder(), call.args.text("name")); }

}  // namespace

void add_tool_commands(CommandBodies& bodies) {
  bodies.emplace("cli_status", cli_status);
  bodies.emplace("install_cli", install_cli);
  bodies.emplace("uninstall_cli", cli_status);
  bodies.emplace("list_skills", list_skills);
  bodies.emplace("read_skill", read_skill_text);
  bodies.emplace("install_skill", install);
  bodies.emplace("uninstall_skill", uninstall);
}

}  // namespace tovra::desktop
