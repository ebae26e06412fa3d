/*
 * Moves those of the given UIDs that are still in the folder, drops the others from the cache and
 * returns them as missing, and can append a note to the result sentence.
 */
#include "commands/transfer.hpp"

#include "engine/actions/gone.hpp"
#include "engine/actions/mark.hpp"
#include "engine/sync/move.hpp"

namespace tovra::cli {

CliResult<Moved> move_present(FolderWorkspace& workspace, const std::vector<std::uint32_t>& uids,
                              const std::string& destination) {
  const ShownUids shown = workspace.shown_uids(uids);
  auto present = present_uids(*workspace.state, workspace.account, shown);
  if (!present) return failed(present);
  std::vector<std::uint32_t> missing = missing_uids(uids, *present);
  // Rows of messages gone from the folder would only be listed as if there.
  if (!missing.empty()) forget_cached_messages(*workspace.state, workspace.account, shown.only(missing));
  // Nothing left to move is a success with count 0, and move_on_server is not called.
  if (present->empty()) return Moved{0, "", std::move(missing)};
  Result<Removal> moved = move_on_server(*workspace.state, workspace.account, shown.only(*present), destination);
  if (!moved) return failed(moved);
  // Given UIDs 4, 5 and 9 with 5 gone, the count is 2 and missing holds 5.
  Moved done{static_cast<std::uint32_t>(present->size()), "", std::move(missing)};
  if (*moved == Removal::left_marked) done.note = left_marked_note(present->size(), workspace.folder);
  return done;
}

std::string with_note(std::string sentence, const std::string& note) {
  if (note.empty()) return sentence;
  return sentence + ". " + note;
}

}  // namespace tovra::cli
