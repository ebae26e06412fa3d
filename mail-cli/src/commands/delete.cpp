#include "commands/commands.hpp"
#include "commands/gone.hpp"
#include "commands/resolve.hpp"
#include "commands/transfer.hpp"
#include "engine/actions/gone.hpp"
#include "engine/actions/mark.hpp"
#include "engine/sync/delete.hpp"
#include "engine/sync/move.hpp"
#include "output.hpp"

namespace tovra::cli {

CliStatus run(const CommandContext& context, const DeleteCommand& command) {
  // Before anything is opened: without --yes nothing at all happens.
  if (!command.yes) {
    return CliError{"Deleting " + std::to_string(command.uid.size()) + " message(s) needs --yes. Nothing was deleted.",
                    ErrorKind::failure};
  }
  auto opened = open_folder(context, command.account, command.folder, AccountUse::destructive);
  if (!opened) return std::move(opened).take_error();
  FolderWorkspace& workspace = opened.value();
  // Only what the folder holds is deleted and counted.
  const ShownUids shown = workspace.shown_uids(command.uid);
  auto present = present_uids(*workspace.state, workspace.account, shown);
  if (!present) return failed(present);
  const std::vector<std::uint32_t> missing = missing_uids(command.uid, *present);
  if (!missing.empty()) forget_cached_messages(*workspace.state, workspace.account, shown.only(missing));
  std::string note;
  if (!present->empty()) {
    Result<Removal> deleted = delete_on_server(*workspace.state, workspace.account, shown.only(*present));
    if (!deleted) return failed(deleted);
    if (*deleted == Removal::left_marked) note = left_marked_note(present->size(), workspace.folder);
  }
  const std::string count = std::to_string(present->size());
  if (workspace.account.incoming.kind == IncomingKind::pop3) {
    // A POP3 server cannot be told to delete one message here; saying
    // "Deleted" alone would suggest it is gone from the server.
    return report_done(context, present->size(),
                       "Removed " + count + " message(s) from this computer only — nothing is deleted on the POP3 server",
                       missing, workspace);
  }
  return report_done(context, present->size(), with_note("Deleted " + count + " message(s)", note), missing,
                     workspace);
}

}  // namespace tovra::cli
