/*
 * Words the outcome of an action on messages by UID. With nothing missing it prints the sentence;
 * otherwise it splits the missing UIDs into two groups and returns one error joining what was done
 * with what was not found.
 */
#include "commands/gone.hpp"

#include <algorithm>
#include <iterator>

#include "engine/actions/gone.hpp"
#include "engine/actions/mark.hpp"
#include "engine/sync/folder_window.hpp"
#include "output.hpp"

namespace tovra::cli {

CliStatus report_done(const CommandContext& context, std::size_t done, const std::string& sentence,
                      const std::vector<std::uint32_t>& missing, FolderWorkspace& workspace) {
  if (missing.empty()) return print_result(context.json, sentence);
  const std::vector<std::uint32_t> never =
      never_given_uids(*workspace.state, workspace.account, workspace.shown_uids(missing));
  std::vector<std::uint32_t> gone;
  // Both lists must be in ascending order for this: missing 3, 7, 9 with never 9 leaves 3 and 7 as
  // gone.
  std::set_difference(missing.begin(), missing.end(), never.begin(), never.end(), std::back_inserter(gone));
  std::vector<std::string> parts;
  if (done != 0) parts.push_back(sentence);
  if (!gone.empty()) parts.push_back(uids_gone_from_folder(gone, workspace.folder));
  if (!never.empty()) parts.push_back(uids_never_given(never, workspace.folder));
  std::string said;
  for (const std::string& part : parts) said += (said.empty() ? "" : "; ") + part;
  return CliError{said, ErrorKind::not_found};
}

}  // namespace tovra::cli
