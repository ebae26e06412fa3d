/*
 * Makes a path absolute and checks that something is there, turning each failure into a sentence
 * for the caller.
 */
#include "reveal_target.hpp"

#include <filesystem>
#include <system_error>

namespace tovra::desktop {

Result<std::string> file_to_reveal(std::string_view path) {
  if (path.empty()) return fail("there is no file to show");
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(std::filesystem::path(path), error);
  if (error) return fail("could not show " + std::string(path) + ": " + error.message());
  // A lookup that fails also yields false here, so it is reported as a missing file.
  if (!std::filesystem::exists(absolute, error)) {
    return fail("could not show " + absolute.string() + ": it does not exist");
  }
  return absolute.string();
}

}  // namespace tovra::desktop
