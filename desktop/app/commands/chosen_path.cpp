/*
 * Reads a text argument as a path and hands it back unchanged, or the error of require_full_path
 * instead.
 */
#include "commands/chosen_path.hpp"

#include "store/regular_file.hpp"

namespace tovra::desktop {

Result<std::filesystem::path> chosen_path(const CommandContext& call, std::string_view key, std::string_view what) {
  std::filesystem::path path(call.args.text(key));
  if (auto full = require_full_path(path, what); !full) return std::move(full).take_error();
  return path;
}

}  // namespace tovra::desktop
