/*
 * Vets a path the user chose and then writes through the same folder handle the checks used. open
 * gets the folder descriptor and the state of the named file, asks unfit and then OwnFiles, and
 * returns an object that owns the descriptor for replace_with to use. check_destination asks the
 * same two questions from the path alone and keeps nothing open.
 */
#include "store/chosen_destination.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "store/durable_file.hpp"
#include "store/regular_file.hpp"
#include "store/replace_file.hpp"

namespace tovra {
namespace fs = std::filesystem;

namespace {

Error refused(const fs::path& path, const std::string& reason) {
  return fail("could not write " + path.string() + ": " + reason);
}

// What is at the destination when it is there: only a regular file may be
// replaced; a name that ends in a separator is a folder's.
std::optional<std::string> unfit(std::string_view name, const struct stat* existing) {
  if (name.empty()) return std::string("it is a folder");
  return existing ? not_a_regular_file(*existing) : std::nullopt;
}

}  // namespace

Result<ChosenDestination> ChosenDestination::open(const fs::path& config_dir, const fs::path& path,
                                                  OwnFilesExcept except) {
  const int folder = open_folder(path.parent_path());
  if (folder < 0) return refused(path, system_error_text(errno));
  // From here destination owns folder, so each early return below closes it through the
  // destructor.
  ChosenDestination destination(folder, path.filename().string(), path);
  struct stat existing {};
  // Flags of 0 follow a symbolic link, so a link is judged by its target.
  const bool there = ::fstatat(folder, destination.name_.c_str(), &existing, 0) == 0;
  // ENOENT just means a new file. An empty name is let through so that unfit can refuse it as a
  // folder instead of with the system's text.
  if (!there && errno != ENOENT && !destination.name_.empty()) return refused(path, system_error_text(errno));
  if (auto problem = unfit(destination.name_, there ? &existing : nullptr)) return refused(path, *problem);
  if (auto own = OwnFiles::of(config_dir, except).claim(folder, destination.name_, path, there ? &existing : nullptr)) {
    return refused(path, *own);
  }
  return destination;
}

// Leaves -1 in other, so its destructor does not close the descriptor that now belongs here.
ChosenDestination::ChosenDestination(ChosenDestination&& other) noexcept
    : folder_fd_(std::exchange(other.folder_fd_, -1)), name_(std::move(other.name_)), path_(std::move(other.path_)) {}

ChosenDestination::~ChosenDestination() {
  if (folder_fd_ >= 0) ::close(folder_fd_);
}

Status ChosenDestination::replace_with(std::string_view bytes) const {
  return replace_in_folder(folder_fd_, name_, path_, bytes);
}

Status write_chosen_file(const fs::path& config_dir, const fs::path& path, std::string_view bytes) {
  auto destination = ChosenDestination::open(config_dir, path);
  if (!destination) return std::move(destination).take_error();
  return destination->replace_with(bytes);
}

Status check_destination(const fs::path& config_dir, const fs::path& path, OwnFilesExcept except) {
  struct stat existing {};
  // A failed stat counts as nothing there, so folders not created yet are no error at this step.
  const bool there = ::stat(path.c_str(), &existing) == 0;
  if (auto problem = unfit(path.filename().string(), there ? &existing : nullptr)) return refused(path, *problem);
  if (auto own = OwnFiles::of(config_dir, except).claim(path)) return refused(path, *own);
  return {};
}

}  // namespace tovra
