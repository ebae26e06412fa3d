// tovramail reply: an answer to one message, to its sender or to everyone.

#include "commands/answer.hpp"
#include "message/drafts/reply_forward.hpp"

namespace tovra::cli {

CliStatus run(const CommandContext& context, const ReplyCommand& command) {
  return answer_message(context, command.account, command.folder, command.uid, command.body_args, command.dry_run,
                        [all = command.all](const MessageView& message, const Account& account) {
                          return build_reply_draft(message, account, all);
                        });
}

}  // namespace tovra::cli
