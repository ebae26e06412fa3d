#include "commands/message_arguments.hpp"

#include "store/account_store.hpp"

namespace tovra::desktop {

Result<Account> account_argument(const CommandContext& call) {
  return find_account(call.state->config_dir, call.args.text("accountId"));
}

}  // namespace tovra::desktop
