/*
 * Moves messages named by UID to another folder of the same account. Opening the source folder
 * yields the account and the listing its UIDs were shown under; the destination is then looked up
 * in that account, and a failure at either step returns before the move is tried.
 */
#include "commands/commands.hpp"
#include "commands/gone.hpp"
#include "commands/resolve.hpp"
#include "commands/transfer.hpp"
#include "engine/imap/mailbox_name.hpp"
#include "output.hpp"

namespace tovra::cli {

CliStatus run(const CommandContext& context, const MoveCommand& command) {
  // With destructive use, a name that merely begins several account names fails instead of picking
  // the first.
  auto opened = open_folder(context, command.account, command.folder, AccountUse::destructive);
  if (!opened) return std::move(opened).take_error();
  FolderWorkspace& workspace = opened.value();
  CliResult<std::string> destination = resolve_folder_arg(*workspace.state, workspace.account, command.to);
  if (!destination) return std::move(destination).take_error();
  auto moved = move_present(workspace, command.uid, destination.value());
  if (!moved) return std::move(moved).take_error();
  const Moved& done = moved.value();
  return report_done(context, done.count,
                     with_note("Moved " + std::to_string(done.count) + " message(s) to " +
                                   imap::mailbox_display_name(destination.value()),
                               done.note),
                     done.missing, workspace);
}

}  // namespace tovra::cli
