/*
 * Sets or clears the read state of the messages with the given UIDs in one folder, then reports
 * how many were marked and which were not found.
 */
#include "commands/commands.hpp"
#include "commands/gone.hpp"
#include "commands/resolve.hpp"
#include "engine/actions/gone.hpp"
#include "engine/actions/mark.hpp"

namespace tovra::cli {

CliStatus run(const CommandContext& context, const SeenCommand& command) {
  auto opened = open_folder(context, command.account, command.folder);
  if (!opened) return std::move(opened).take_error();
  FolderWorkspace& workspace = opened.value();
  auto marked = mark_seen(*workspace.state, workspace.account, workspace.shown_uids(command.uid), !command.off);
  if (!marked) return failed(marked);
  // The count and the missing list both follow what was marked, not what was asked for.
  return report_done(context, marked->size(),
                     "Marked " + std::to_string(marked->size()) + " message(s) " + (command.off ? "unread" : "read"),
                     missing_uids(command.uid, *marked), workspace);
}

}  // namespace tovra::cli
