#pragma once
// The arguments every mailbox and message command starts from: the account
// named by `accountId`, the `folder` path and the `uids` list.

#include "commands/command_body.hpp"
#include "store/records.hpp"

namespace tovra::desktop {

// The saved account whose id is `accountId`, read afresh; "no account with
// id {id}" when there is none.
Result<Account> account_argument(const CommandContext& call);

}  // namespace tovra::desktop
