/*
 * Works out whether a terminal can already reach the command beside the desktop program, and words
 * the answer for the user. current_cli_status hands this process's own path and PATH to
 * cli_install_state, which takes both as arguments and so can be run on made-up values. The
 * finished status goes to cli_status_json for the pages. No state is kept between calls, so each
 * answer reflects the disk and PATH at that moment.
 */
#include "tools/cli_tool.hpp"

#include <cstdlib>
#include <vector>

namespace tovra::desktop {
namespace {

// The named components of a path, '.' and '..' resolved lexically and empty
// ones (from repeated or trailing separators) left out.
std::vector<std::string> components(const std::filesystem::path& path) {
  std::vector<std::string> parts;
  // "/opt//app/./bin/" becomes "/", "opt", "app", "bin". The root stays as a component, so a
  // relative "opt/app/bin" does not match.
  for (const auto& part : path.lexically_normal()) {
    if (!part.empty()) parts.push_back(part.string());
  }
  return parts;
}

json::Value path_or_null(const std::optional<std::filesystem::path>& path) {
  return path ? json::Value(path->string()) : json::Value(nullptr);
}

std::string choose_note(const CliStatus& status) {
  // The first case that fits wins, so a copy in Downloads is told to move even when its folder is
  // on PATH. The last return dereferences link_path, so installed must never be set without it.
  if (!status.bundled_path) {
    return "The command-line tool isn't in this build yet \u2014 reinstall Tovra Email from a packaged build.";
  }
  if (status.needs_move) return "Move Tovra Email out of your Downloads folder first, then install the command.";
  if (!status.installed) return "Install the `tovramail` command so Claude and your terminal can use your accounts.";
  return "Ready \u2014 open a new terminal and run `tovramail` (installed at " + status.link_path->string() + ").";
}

}  // namespace

bool dir_on_path(const std::filesystem::path& folder, std::optional<std::string_view> path_variable) {
  if (!path_variable) return false;
  const std::vector<std::string> wanted = components(folder);
  std::string_view rest = *path_variable;
  while (true) {
    const std::size_t colon = rest.find(':');
    // Without a further colon the count is npos and the entry is all that remains, so the last
    // folder is compared before the loop ends.
    const std::string_view entry = rest.substr(0, colon);
    // An empty entry stands for the current folder, never an absolute one.
    if (!entry.empty() && components(std::filesystem::path(entry)) == wanted) return true;
    if (colon == std::string_view::npos) return false;
    rest.remove_prefix(colon + 1);
  }
}

CliStatus cli_install_state(const std::optional<std::filesystem::path>& executable,
                            std::optional<std::string_view> path_variable) {
  CliStatus status;
  if (executable) {
    const std::filesystem::path beside = executable->parent_path() / kBundledCliName;
    std::error_code ignored;
    // symlink_status looks at the entry itself, so a link counts as present even if its target is
    // gone.
    if (std::filesystem::exists(std::filesystem::symlink_status(beside, ignored))) status.bundled_path = beside;
  }
  // Both slashes matter: "/home/u/Downloads/app/x" matches, "/home/u/Downloads2/x" does not.
  status.needs_move = executable && executable->string().find("/Downloads/") != std::string::npos;
  if (status.bundled_path && dir_on_path(status.bundled_path->parent_path(), path_variable)) {
    status.installed = true;
    status.on_path = true;
    status.link_path = status.bundled_path;
  }
  // Must come last, as the sentence is chosen from the fields set above.
  status.note = choose_note(status);
  return status;
}

std::optional<std::filesystem::path> running_executable() {
  std::error_code error;
  // Linux keeps this link to the running program's file; where it cannot be read, the caller gets
  // no path and the status reports no bundled command.
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || path.empty()) return std::nullopt;
  return path;
}

CliStatus current_cli_status() {
  const char* path = std::getenv("PATH");
  return cli_install_state(running_executable(),
                           path ? std::optional<std::string_view>(path) : std::optional<std::string_view>());
}

json::Value cli_status_json(const CliStatus& status) {
  json::Value value = json::Value::object();
  value["bundled_path"] = path_or_null(status.bundled_path);
  value["installed"] = status.installed;
  value["link_path"] = path_or_null(status.link_path);
  value["on_path"] = status.on_path;
  value["needs_move"] = status.needs_move;
  value["note"] = status.note;
  return value;
}

}  // namespace tovra::desktop
