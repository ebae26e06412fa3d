/*
 * Seals records and swaps them in for the files on disk, and moves a file that cannot be read out
 * of the way. A caller holds the target's lock, runs ready_to_seal before it moves or writes
 * anything, and ends with write_sealed_while_locked. Failures come back as Status or Result values
 * for the caller to pass on.
 */
#include "store/store_io.hpp"

#include <cerrno>
#include <chrono>
#include <cstdio>

#include "store/durable_file.hpp"
#include "store/log.hpp"
#include "store/replace_file.hpp"
#include "store/seal.hpp"
#include "store/sealing_key.hpp"

namespace tovra {
namespace fs = std::filesystem;

std::int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

Status write_sealed_while_locked(const fs::path& target, std::string_view label, std::string_view record_json) {
  auto bytes = sealed_file_bytes(label, record_json);
  // A failed seal returns before the target is touched, so the old file stays as it was.
  if (!bytes) return std::move(bytes).take_error();
  return replace_file_while_locked(target, *bytes);
}

bool holds_sealed_text(std::string_view bytes) {
  auto envelope = deserialize_sealed(bytes);
  return envelope && !envelope->enc.empty();
}

Status create_folder(const fs::path& folder) { return create_private_folders(folder); }

Status ready_to_seal(const fs::path& config_dir) {
  if (auto ensured = ensure_sealing_key(config_dir); !ensured) return ensured;
  auto key = load_sealing_key();
  if (!key) return fail_again(key, "encrypt failed: " + key.error());
  return {};
}

fs::path damaged_name_for(const fs::path& path, std::int64_t unix_seconds) {
  const std::string base = path.string() + ".damaged-" + std::to_string(unix_seconds);
  fs::path candidate = base;
  std::error_code ec;
  // symlink_status looks at the link itself, so a dangling link also counts as taken. With
  // ".damaged-100" and ".damaged-100-2" there, the result ends in ".damaged-100-3".
  for (int n = 2; fs::exists(fs::symlink_status(candidate, ec)); ++n) candidate = base + "-" + std::to_string(n);
  return candidate;
}

Result<fs::path> keep_damaged_aside(const fs::path& config_dir, const fs::path& path, std::string_view reason) {
  const fs::path aside = damaged_name_for(path, unix_now());
  // rename replaces a file already at the new name, hence the search for a free one first.
  if (std::rename(path.c_str(), aside.c_str()) != 0) {
    return fail("could not keep the unreadable " + path.string() + " aside: " + system_error_text(errno));
  }
  append_log(config_dir, "Kept an unreadable file aside: " + path.string() + " is now " + aside.string() + " (" +
                             std::string(reason) + ")");
  return aside;
}

}  // namespace tovra
