#include "commands/transfer.hpp"

#include "engine/actions/mark.hpp"
#include "engine/sync/move.hpp"

namespace tovra::cli {

CliResult<std::uint32_t> move_present(FolderWorkspace& workspace, const std::vector<std::uint32_t>& uids,
                                      const std::string& destination) {
  auto present = present_uids(*workspace.state, workspace.account, workspace.folder, uids);
  if (!present) return failed(present.error());
  if (present->empty()) return std::uint32_t{0};
  Status moved = move_on_server(*workspace.state, workspace.account, workspace.folder, *present, destination);
  if (!moved) return failed(moved.error());
  return static_cast<std::uint32_t>(present->size());
}

}  // namespace tovra::cli
