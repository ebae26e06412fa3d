// Calendar, doctor, contacts, guidance and signature subcommands not written yet. A body moves to its own
// file in this folder when it is written, and its line below goes.

#include "commands/pending.hpp"

namespace tovra::cli {

CliStatus run(const CommandContext& c, const SignatureCommand&) { return not_available(c, "signature"); }
CliStatus run(const CommandContext& c, const GuidanceCommand&) { return not_available(c, "guidance"); }

}  // namespace tovra::cli
