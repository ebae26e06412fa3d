// Sending and outbox subcommands not written yet. A body moves to its own
// file in this folder when it is written, and its line below goes.

#include "commands/pending.hpp"

namespace tovra::cli {

CliStatus run(const CommandContext& c, const SendCommand&) { return not_available(c, "send"); }
CliStatus run(const CommandContext& c, const ReplyCommand&) { return not_available(c, "reply"); }
CliStatus run(const CommandContext& c, const ForwardCommand&) { return not_available(c, "forward"); }
CliStatus run(const CommandContext& c, const DraftCommand&) { return not_available(c, "draft"); }
CliStatus run(const CommandContext& c, const OutboxCommand&) { return not_available(c, "outbox"); }

}  // namespace tovra::cli
