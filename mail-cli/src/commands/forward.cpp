// tovramail forward: one message passed on, quoted below the new text.

#include "commands/answer.hpp"
#include "message/drafts/reply_forward.hpp"

namespace tovra::cli {

CliStatus run(const CommandContext& context, const ForwardCommand& command) {
  return answer_message(context, command.account, command.folder, command.uid, command.body_args, command.dry_run,
                        [](const MessageView& message, const Account& account) {
                          return build_forward_draft(message, account);
                        });
}

}  // namespace tovra::cli
