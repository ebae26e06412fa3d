#pragma once
// Moving messages out of a folder (archive, move): only the messages the
// folder really holds are moved, so the count said is what the server did.

#include <cstdint>
#include <string>
#include <vector>

#include "commands/resolve.hpp"

namespace tovra::cli {

// The number of messages moved from workspace.folder to destination.
CliResult<std::uint32_t> move_present(FolderWorkspace& workspace, const std::vector<std::uint32_t>& uids,
                                      const std::string& destination);

}  // namespace tovra::cli
