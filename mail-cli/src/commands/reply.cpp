// tovramail reply: an answer to one message, to its sender or to everyone.

#include <iostream>

#include "commands/answer.hpp"
#include "message/drafts/reply_forward.hpp"
#include "output.hpp"

namespace tovra::cli {

CliStatus run(const CommandContext& context, const ReplyCommand& command) {
  return answer_message(context, command.account, command.folder, command.uid, command.body_args, command.dry_run,
                        [all = command.all](const MessageView& message, const Account& account) {
                          ReplyDraft reply = build_reply(message, account, all);
                          // Said before anything is sent, on the error stream so
                          // that --json output stays one document.
                          const std::string notice = recipients_left_out_notice(reply);
                          if (!notice.empty()) print_line("Note: " + notice, std::cerr);
                          return std::move(reply.draft);
                        });
}

}  // namespace tovra::cli
