#pragma once
// The arguments every mailbox and message command starts from: the account
// named by `accountId`, the `folder` path and the `uids` list, with the
// mailbox the page's rows were listed from (`uidValidity`, `accountVersion`).

#include "commands/command_body.hpp"
#include "engine/state/shown_uids.hpp"
#include "store/records.hpp"

namespace tovra::desktop {

// The saved account whose id is `accountId`, read afresh; "no account with
// id {id}" when there is none.
Result<Account> account_argument(const CommandContext& call);

// The `uids` of the call as the page showed them. A call without
// `uidValidity` for an IMAP account names no listing its UIDs can be checked
// against: "it is not known which listing of {folder} these messages were
// shown in; list the folder again". A call without `accountVersion` never
// matches the account's.
Result<ShownUids> shown_uids_argument(const CommandContext& call, const Account& account);

// The same for the one message `uid`.
Result<ShownUid> shown_uid_argument(const CommandContext& call, const Account& account);

}  // namespace tovra::desktop
