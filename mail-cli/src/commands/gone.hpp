#pragma once
// The result of an action on messages by UID when some of them are not in the
// folder: what was done is still said, and the messages that were not there
// are named, as something not found (exit 4): those the folder never gave out
// apart from those no longer in it.

#include <cstdint>
#include <string>
#include <vector>

#include "commands/commands.hpp"
#include "commands/resolve.hpp"

namespace tovra::cli {

// `sentence` (what was done to `done` messages) when nothing is missing;
// otherwise a not-found failure naming the missing UIDs of the workspace's
// folder, after the sentence when something was done.
CliStatus report_done(const CommandContext& context, std::size_t done, const std::string& sentence,
                      const std::vector<std::uint32_t>& missing, FolderWorkspace& workspace);

}  // namespace tovra::cli
