#pragma once
// Moving messages out of a folder (archive, move): only the messages the
// folder really holds are moved, so the count said is what the server did,
// and those it no longer holds are named.

#include <cstdint>
#include <string>
#include <vector>

#include "commands/resolve.hpp"

namespace tovra::cli {

struct Moved {
  std::uint32_t count = 0;
  std::string note;  // when the originals stay marked in workspace.folder, the sentence that says so
  std::vector<std::uint32_t> missing;  // the UIDs given that the folder no longer holds
};

// The messages moved from workspace.folder to destination.
CliResult<Moved> move_present(FolderWorkspace& workspace, const std::vector<std::uint32_t>& uids,
                              const std::string& destination);

// The result sentence with the note, if any, after it.
std::string with_note(std::string sentence, const std::string& note);

}  // namespace tovra::cli
