// tovramail send: a new message, delivered at once.

#include "commands/commands.hpp"
#include "commands/compose_and_send.hpp"
#include "commands/message_args.hpp"
#include "commands/resolve.hpp"

namespace tovra::cli {

CliStatus run(const CommandContext& context, const SendCommand& command) {
  CliResult<AccountWorkspace> opened = open_account(context, command.account);
  if (!opened) return std::move(opened).take_error();
  AppState& state = *opened.value().state;

  Draft draft;
  // The draft carries the id of the account that was found, not the text the user typed for it.
  draft.account_id = opened.value().account.id;
  // A body argument that cannot be applied ends the command here, before compose_and_send is
  // called.
  if (Status applied = apply_body_args(command.body_args, draft); !applied) return failed(applied);
  return compose_and_send(state, context.json, draft, command.dry_run);
}

}  // namespace tovra::cli
