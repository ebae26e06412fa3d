/*
 * Opens the folder, loads the message, builds a draft from it, applies the body options and hands
 * it to compose_and_send. That function looks the sender up again by the draft's account_id, so
 * build must set it.
 */
#include "commands/answer.hpp"

#include "commands/compose_and_send.hpp"
#include "commands/message_args.hpp"
#include "commands/resolve.hpp"
#include "engine/sync/load_message_body.hpp"

namespace tovra::cli {

CliStatus answer_message(const CommandContext& context, const std::string& account_text, const std::string& folder,
                         std::uint32_t uid, const BodyArgs& body_args, bool dry_run, const DraftFromMessage& build) {
  CliResult<FolderWorkspace> opened = open_folder(context, account_text, folder);
  if (!opened) return std::move(opened).take_error();
  // Both references point into opened, which must therefore outlive the send.
  AppState& state = *opened.value().state;
  const Account& account = opened.value().account;

  Result<MessageView> message = load_message_body(state, account, ShownUid{opened.value().shown, uid}, false);
  if (!message) return failed(message);

  Draft draft = build(*message, account);
  if (Status applied = apply_body_args(body_args, draft); !applied) return failed(applied);
  return compose_and_send(state, context.json, draft, dry_run);
}

}  // namespace tovra::cli
