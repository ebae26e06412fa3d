/*
 * Turns a command's arguments into the saved account and into UIDs paired with the mailbox listing
 * they came from. Callers resolve the account first, because its kind decides whether a missing
 * validity is an error. Both UID readers then go through one helper, whose refusal ends the call
 * before any UID is read.
 */
#include "commands/message_arguments.hpp"

#include "engine/imap/mailbox_name.hpp"
#include "store/account_store.hpp"

namespace tovra::desktop {
namespace {

Result<ShownMailbox> shown_mailbox_argument(const CommandContext& call, const Account& account) {
  const std::string folder = call.args.text("folder");
  const std::optional<std::uint32_t> validity = call.args.optional_u32("uidValidity");
  // POP3's UIDs are this program's own: its listings show no UIDVALIDITY.
  if (!validity && account.incoming.kind != IncomingKind::pop3) {
    return fail("it is not known which listing of " + imap::mailbox_display_name(folder) +
                " these messages were shown in; list the folder again");
  }
  // Widened to 64 bits so that -1 can mean "not sent": a sent 0 stays 0 and 4294967295 stays
  // positive, so neither is mistaken for it.
  const std::optional<std::uint32_t> version = call.args.optional_u32("accountVersion");
  // Validity falls back to 0 only for POP3, since other accounts without one have already
  // returned.
  return ShownMailbox{.account_id = account.id,
                      .folder = folder,
                      .uid_validity = validity.value_or(0),
                      .account_version = version ? std::int64_t{*version} : std::int64_t{-1}};
}

}  // namespace

Result<Account> account_argument(const CommandContext& call) {
  return find_account(call.state->config_dir, call.args.text("accountId"));
}

Result<ShownUids> shown_uids_argument(const CommandContext& call, const Account& account) {
  Result<ShownMailbox> mailbox = shown_mailbox_argument(call, account);
  if (!mailbox) return std::move(mailbox).take_error();
  return ShownUids{std::move(mailbox).value(), call.args.u32_list("uids")};
}

Result<ShownUid> shown_uid_argument(const CommandContext& call, const Account& account) {
  Result<ShownMailbox> mailbox = shown_mailbox_argument(call, account);
  if (!mailbox) return std::move(mailbox).take_error();
  return ShownUid{std::move(mailbox).value(), call.args.u32("uid")};
}

}  // namespace tovra::desktop
