#include "commands/commands.hpp"
#include "commands/resolve.hpp"
#include "engine/actions/mark.hpp"
#include "output.hpp"

namespace tovra::cli {

CliStatus run(const CommandContext& context, const SeenCommand& command) {
  auto opened = open_folder(context, command.account, command.folder);
  if (!opened) return std::move(opened).take_error();
  FolderWorkspace& workspace = opened.value();
  auto marked = mark_seen(*workspace.state, workspace.account, workspace.folder, command.uid, !command.off);
  if (!marked) return failed(marked.error());
  return print_result(context.json,
                      "Marked " + std::to_string(*marked) + " message(s) " + (command.off ? "unread" : "read"));
}

}  // namespace tovra::cli
