// tovramail draft: a new message saved in the account's Drafts folder,
// without recipients checked and without sending.

#include "commands/commands.hpp"
#include "commands/message_args.hpp"
#include "commands/resolve.hpp"
#include "engine/sync/append.hpp"
#include "message/compose/compose.hpp"
#include "message/drafts/recipient_check.hpp"
#include "output.hpp"
#include "store/account_store.hpp"

namespace tovra::cli {

CliStatus run(const CommandContext& context, const DraftCommand& command) {
  CliResult<AccountWorkspace> opened = open_account(context, command.account);
  if (!opened) return std::move(opened).take_error();
  AppState& state = *opened.value().state;
  const Account& named = opened.value().account;

  Draft draft;
  draft.account_id = named.id;
  if (Status applied = apply_body_args(command.body_args, draft); !applied) return failed(applied);

  Result<Account> account = find_account(state.config_dir, draft.account_id);
  if (!account) return failed(account);
  // A draft is filed, not sent, but its header fields still must not be
  // forged through an address with a line break.
  if (Status clean = check_recipient_addresses(draft); !clean) return CliError{clean.error(), ErrorKind::failure};
  Result<ComposedMessage> composed = compose_message(*account, draft);
  if (!composed) return failed(composed);

  if (Status saved = save_to_drafts(state, *account, composed->raw); !saved) return failed(saved);
  return print_result(context.json, "Saved to " + named.name + "'s Drafts");
}

}  // namespace tovra::cli
