#include "commands/transfer.hpp"

#include "engine/actions/mark.hpp"
#include "engine/sync/move.hpp"

namespace tovra::cli {

CliResult<Moved> move_present(FolderWorkspace& workspace, const std::vector<std::uint32_t>& uids,
                              const std::string& destination) {
  auto present = present_uids(*workspace.state, workspace.account, workspace.folder, uids);
  if (!present) return failed(present.error());
  if (present->empty()) return Moved{};
  Result<Removal> moved = move_on_server(*workspace.state, workspace.account, workspace.folder, *present, destination);
  if (!moved) return failed(moved.error());
  Moved done{static_cast<std::uint32_t>(present->size()), ""};
  if (*moved == Removal::left_marked) done.note = left_marked_note(present->size(), workspace.folder);
  return done;
}

std::string with_note(std::string sentence, const std::string& note) {
  if (note.empty()) return sentence;
  return sentence + ". " + note;
}

}  // namespace tovra::cli
