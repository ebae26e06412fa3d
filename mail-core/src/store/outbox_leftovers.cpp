// What a writer killed in the middle leaves in the outbox, found and removed
// without touching what a live writer holds: every temporary file is written
// under its entry's lock, and every claim is a lock of its own, so a file
// whose lock can be taken at once has no live writer.

#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include "store/outbox.hpp"
#include "store/outbox_accepted.hpp"
#include "store/replace_file.hpp"

namespace tovra {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kClaimSuffix = ".claim";
constexpr std::string_view kLockSuffix = ".lock";
constexpr std::string_view kTemporarySuffix = ".tmp";

std::string without(std::string_view name, std::string_view suffix) {
  return std::string(name.substr(0, name.size() - suffix.size()));
}

bool removed(const fs::path& path) { return ::unlink(path.c_str()) == 0; }

// A claim of an entry that is gone, unless a send pass holds it.
std::size_t sweep_claim(const fs::path& folder, const std::string& name) {
  const fs::path entry = folder / (without(name, kClaimSuffix) + ".json");
  const fs::path claim = folder / name;
  if (something_at(entry) || !something_at(claim)) return 0;
  const int fd = lock_file_at(claim, /*wait=*/false);
  if (fd < 0) return 0;
  const std::size_t gone = !something_at(entry) && removed(claim) ? 1 : 0;
  ::close(fd);
  return gone;
}

// The temporary file of an entry and, when the entry is not there, its lock
// file, unless a writer holds the entry's lock.
std::size_t sweep_entry_files(const fs::path& entry, bool temporary) {
  const fs::path lock = lock_path_for(entry);
  // Either may have gone with the other already.
  if (!something_at(temporary ? temporary_path_for(entry) : lock)) return 0;
  if (!temporary && something_at(entry)) return 0;
  const bool lock_there = something_at(lock);
  std::optional<FileLock> held = FileLock::try_acquire(lock);
  if (!held) return 0;
  std::size_t gone = 0;
  if (temporary && removed(temporary_path_for(entry))) ++gone;
  // Taking the lock made the file when it was gone: that one is no leftover.
  if (!something_at(entry) && removed(lock) && lock_there) ++gone;
  return gone;
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    names.push_back(it->path().filename().string());
  }
  return names;
}

}  // namespace

std::size_t sweep_outbox_leftovers(const fs::path& config_dir) {
  const fs::path folder = outbox_folder(config_dir);
  std::size_t gone = 0;
  for (const std::string& name : names_in(folder)) {
    if (name.ends_with(kClaimSuffix)) {
      gone += sweep_claim(folder, name);
    } else if (name.ends_with(std::string(".json") + std::string(kLockSuffix))) {
      gone += sweep_entry_files(folder / without(name, kLockSuffix), /*temporary=*/false);
    } else if (name.ends_with(std::string(".json") + std::string(kTemporarySuffix))) {
      gone += sweep_entry_files(folder / without(name, kTemporarySuffix), /*temporary=*/true);
    }
  }
  // A pass killed as it forgot a sent message's record may leave its claim.
  const fs::path accepted = accepted_outbox_folder(config_dir);
  for (const std::string& name : names_in(accepted)) {
    if (name.ends_with(kClaimSuffix)) gone += sweep_claim(accepted, name);
  }
  return gone;
}

}  // namespace tovra
