#pragma once
// The eight options that say what goes into a message, shared by send,
// reply, forward and draft.

#include "cli.hpp"
#include "matches.hpp"
#include "model.hpp"

namespace tovra::cli {

// Appends --to, --cc, --bcc, --subject, --body, --body-file, --body-html and
// --attach to the command, after the options it already has.
void add_body_args(CommandSpec& command);

// Reads them back; an option not given leaves its list empty or its value
// absent. Never fails.
BodyArgs body_args_from_matches(const ArgMatches& matches);

}  // namespace tovra::cli
