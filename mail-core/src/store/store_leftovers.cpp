#include "store/store_leftovers.hpp"

#include <unistd.h>

#include "store/config_file.hpp"
#include "store/contacts.hpp"
#include "store/replace_file.hpp"

namespace tovra {
namespace fs = std::filesystem;

namespace {

// Every replacement writes its temporary file under the target's lock, so a
// temporary file whose lock is free at once has no live writer.
std::size_t sweep_temporary_of(const fs::path& target) {
  const fs::path temporary = temporary_path_for(target);
  if (!something_at(temporary)) return 0;
  std::optional<FileLock> held = FileLock::try_acquire(lock_path_for(target));
  if (!held) return 0;
  return ::unlink(temporary.c_str()) == 0 ? 1 : 0;
}

}  // namespace

std::size_t sweep_store_leftovers(const fs::path& config_dir) {
  return sweep_temporary_of(config_dir / kAccountsFileName) + sweep_temporary_of(config_dir / kContactsFileName);
}

}  // namespace tovra
