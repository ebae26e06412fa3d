#include "store/new_file.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "store/durable_file.hpp"
#include "store/own_files.hpp"
#include "store/replace_file.hpp"

namespace tovra {
namespace {

// A folder holding this many copies of one name is not worth searching on.
constexpr unsigned kMostCopies = 10000;

bool is_plain_file_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

}  // namespace

std::string numbered_file_name(std::string_view name, unsigned n) {
  const auto dot = name.rfind('.');
  const bool has_extension = dot != std::string_view::npos && dot != 0;
  const std::string_view stem = has_extension ? name.substr(0, dot) : name;
  const std::string_view extension = has_extension ? name.substr(dot) : std::string_view();
  return std::string(stem) + " (" + std::to_string(n) + ")" + std::string(extension);
}

Result<std::filesystem::path> write_new_file(const std::filesystem::path& config_dir,
                                             const std::filesystem::path& folder, std::string_view name,
                                             std::string_view bytes) {
  if (!is_plain_file_name(name)) return fail("\"" + std::string(name) + "\" is not a file name");
  // A file, pipe or device where the folder should be: no folder is made over it.
  struct stat placed {};
  if (::stat(folder.c_str(), &placed) == 0 && !S_ISDIR(placed.st_mode)) {
    return fail("could not write into " + folder.string() + ": it is not a folder");
  }
  if (Status made = create_parent_folders(folder / std::string(name)); !made) return std::move(made).take_error();
  const int folder_fd = open_folder(folder);
  if (folder_fd < 0) return fail(system_error_text(errno));
  const OwnFiles own = OwnFiles::of(config_dir);
  auto written = [&]() -> Result<std::filesystem::path> {
    for (unsigned n = 1; n <= kMostCopies; ++n) {
      const std::string candidate = n == 1 ? std::string(name) : numbered_file_name(name, n);
      const std::filesystem::path target = folder / candidate;
      struct stat existing {};
      // One of them that is there is passed over like any taken name.
      if (::fstatat(folder_fd, candidate.c_str(), &existing, AT_SYMLINK_NOFOLLOW) != 0) {
        if (auto claimed = own.claim(folder_fd, candidate, target, nullptr)) {
          return fail("could not write " + target.string() + ": " + *claimed);
        }
      }
      const int fd =
          ::openat(folder_fd, candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
      if (fd < 0) {
        if (errno == EEXIST) continue;
        return fail(system_error_text(errno));
      }
      if (const int failed = write_all_synced_and_close(fd, bytes); failed != 0) {
        ::unlinkat(folder_fd, candidate.c_str(), 0);
        return fail(system_error_text(failed));
      }
      return target;
    }
    return fail("every name for " + std::string(name) + " up to (" + std::to_string(kMostCopies) +
                ") is taken in " + folder.string());
  }();
  ::close(folder_fd);
  return written;
}

}  // namespace tovra
