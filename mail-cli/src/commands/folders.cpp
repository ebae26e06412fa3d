#include "commands/commands.hpp"
#include "commands/resolve.hpp"
#include "engine/imap/mailbox_name.hpp"
#include "output.hpp"

namespace tovra::cli {

CliStatus run(const CommandContext& context, const FoldersCommand& command) {
  auto opened = open_account(context, command.account);
  if (!opened) return std::move(opened).take_error();
  AccountWorkspace& workspace = opened.value();
  auto folders = imap::load_folders(*workspace.state, workspace.account,
                                    secret_source(*workspace.state, workspace.account));
  if (!folders) return failed(folders.error());

  if (context.json) {
    JsonValue list = JsonValue::array();
    for (const imap::Folder& folder : *folders) {
      list.push_back(JsonValue{{"delimiter", folder.delimiter},
                               {"depth", folder.depth},
                               {"name", folder.name},
                               {"path", folder.path},
                               {"role", std::string(imap::folder_role_name(folder.role))},
                               {"selectable", folder.selectable},
                               {"total", folder.total},
                               {"unseen", folder.unseen}});
    }
    print_json(JsonValue{{"account", workspace.account.name}, {"folders", std::move(list)}, {"ok", true}});
    return {};
  }
  // The path as people read it; --folder takes it back in that form too.
  for (const imap::Folder& folder : *folders) {
    std::string line;
    for (std::uint32_t level = 0; level < folder.depth; ++level) line += "  ";
    line += imap::mailbox_display_name(folder.path);
    if (folder.role != imap::FolderRole::other) line += "  [" + std::string(imap::folder_role_name(folder.role)) + "]";
    print_line(line);
  }
  return {};
}

}  // namespace tovra::cli
