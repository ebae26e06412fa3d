/*
 * Moves messages from the named folder to the account's archive folder and reports how many went
 * and which were missing. The archive folder is looked up before the move, so an account without
 * one fails with nothing moved.
 */
#include "commands/commands.hpp"
#include "commands/gone.hpp"
#include "commands/resolve.hpp"
#include "commands/transfer.hpp"
#include "output.hpp"

namespace tovra::cli {

CliStatus run(const CommandContext& context, const ArchiveCommand& command) {
  auto opened = open_folder(context, command.account, command.folder, AccountUse::destructive);
  if (!opened) return std::move(opened).take_error();
  FolderWorkspace& workspace = opened.value();
  Result<std::optional<std::string>> archive =
      imap::find_folder_by_role(*workspace.state, workspace.account, imap::FolderRole::archive,
                                secret_source(*workspace.state, workspace.account));
  // Two different outcomes: the lookup itself failed, or it worked and found no folder with that
  // role.
  if (!archive) return failed(archive);
  if (!*archive) return CliError{"this account has no Archive folder", ErrorKind::failure};
  auto moved = move_present(workspace, command.uid, **archive);
  if (!moved) return std::move(moved).take_error();
  const Moved& done = moved.value();
  return report_done(context, done.count, with_note("Archived " + std::to_string(done.count) + " message(s)", done.note),
                     done.missing, workspace);
}

}  // namespace tovra::cli
