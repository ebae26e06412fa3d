/*
 * Prints the folders of one account, as a JSON object or as an indented tree. The listing is asked
 * for first, and the kept folders are read only when that fails. Which of the two answered travels
 * with the folders as an optional sentence, which the JSON form puts in its result and the text
 * form writes to standard error.
 */
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "commands/commands.hpp"
#include "commands/resolve.hpp"
#include "engine/imap/mailbox_name.hpp"
#include "engine/sync/folder_list.hpp"
#include "output.hpp"
#include "terminal.hpp"

namespace tovra::cli {
namespace {

// The folders the server lists, kept for when it cannot be reached; then the
// kept ones, with the sentence that says they are the last known. With
// nothing kept, the listing's failure is the answer.
struct FolderAnswer {
  std::vector<imap::Folder> folders;
  // Set only when the folders are the kept ones; the JSON field last_known is nothing but whether
  // this holds a value.
  std::optional<std::string> last_known;
};

Result<FolderAnswer> account_folders(AppState& state, const Account& account) {
  Result<std::vector<imap::Folder>> listed = list_and_keep_folders(state, account);
  if (listed) return FolderAnswer{std::move(listed).value(), std::nullopt};
  Result<std::vector<imap::Folder>> kept = kept_folders(state, account);
  // A kept list that is empty counts as nothing kept, and in both cases the caller gets the
  // listing's error, not the one from reading the kept folders.
  if (!kept || kept->empty()) return std::move(listed).take_error();
  return FolderAnswer{std::move(kept).value(), "These are the last known folders: " + listed.error()};
}

}  // namespace

CliStatus run(const CommandContext& context, const FoldersCommand& command) {
  auto opened = open_account(context, command.account);
  if (!opened) return std::move(opened).take_error();
  AccountWorkspace& workspace = opened.value();
  auto answer = account_folders(*workspace.state, workspace.account);
  if (!answer) return failed(answer);
  const std::vector<imap::Folder>& folders = answer->folders;

  if (context.json) {
    JsonValue list = JsonValue::array();
    for (const imap::Folder& folder : folders) {
      // The path goes out as it is stored, whereas the text form below prints its display name.
      list.push_back(JsonValue{{"delimiter", folder.delimiter},
                               {"depth", folder.depth},
                               {"name", folder.name},
                               {"path", folder.path},
                               {"role", std::string(imap::folder_role_name(folder.role))},
                               {"selectable", folder.selectable},
                               {"total", folder.total},
                               {"unseen", folder.unseen}});
    }
    JsonValue result{{"account", workspace.account.name},
                     {"folders", std::move(list)},
                     {"last_known", answer->last_known.has_value()},
                     {"ok", true}};
    if (answer->last_known) result["note"] = *answer->last_known;
    print_json(result);
    return {};
  }
  // Standard error keeps the note out of the folder lines, so a script reading standard output
  // gets folders only.
  if (answer->last_known) std::cerr << terminal_safe(*answer->last_known) << '\n';
  // The path as people read it; --folder takes it back in that form too.
  for (const imap::Folder& folder : folders) {
    std::string line;
    // Two spaces for each level: a folder at depth 2 starts after four spaces, one at depth 0 at
    // the margin.
    for (std::uint32_t level = 0; level < folder.depth; ++level) line += "  ";
    line += imap::mailbox_display_name(folder.path);
    if (folder.role != imap::FolderRole::other) line += "  [" + std::string(imap::folder_role_name(folder.role)) + "]";
    print_line(line);
  }
  return {};
}

}  // namespace tovra::cli
