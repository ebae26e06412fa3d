// "Delete all from this sender": the count the front end shows in its
// question, then the deletion. Both look at each message's own address, so
// another sender whose address contains this one keeps their mail.

#include "commands/command_body.hpp"
#include "commands/mail_changes.hpp"
#include "commands/message_arguments.hpp"
#include "engine/actions/sender_messages.hpp"

namespace tovra::desktop {
namespace {

Result<json::Value> count_from_sender(CommandContext& call) {
  auto account = account_argument(call);
  if (!account) return std::move(account).take_error();
  auto found = count_from_address(*call.state, *account, call.args.text("folder"), call.args.text("address"),
                                  kMostSenderMessages);
  if (!found) return std::move(found).take_error();
  return json::Value(found->size());
}

Result<json::Value> delete_from_sender(CommandContext& call) {
  auto account = account_argument(call);
  if (!account) return std::move(account).take_error();
  auto deleted = delete_from_address(*call.state, *account, call.args.text("folder"), call.args.text("address"));
  if (!deleted) return std::move(deleted).take_error();
  if (*deleted > 0) tell_removed(call, account->id, call.args.text("folder"), std::nullopt);
  return json::Value(*deleted);
}

}  // namespace

void add_sender_commands(CommandBodies& bodies) {
  bodies.emplace("count_from_sender", count_from_sender);
  bodies.emplace("delete_from_sender", delete_from_sender);
}

}  // namespace tovra::desktop
