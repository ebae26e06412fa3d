/*
 * Finds, reads and creates the key file that sealing depends on. load_sealing_key only reads and
 * fails when there is no key; ensure_sealing_key is the one way to a new key, and it first looks
 * through the configuration directory for files that an earlier key sealed. Creation does not
 * return the key, so a caller loads it afterwards and gets whichever key ended up at the path.
 */
#include "store/sealing_key.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/random_bytes.hpp"
#include "store/config_dir.hpp"
#include "store/durable_file.hpp"
#include "store/regular_file.hpp"
#include "store/store_io.hpp"
#include "store/remembered_files.hpp"
#include "store/replace_file.hpp"
#include "store/seal.hpp"

namespace tovra {
namespace fs = std::filesystem;

Result<fs::path> sealing_key_path() {
  auto dir = installation_data_dir();
  if (!dir) return fail("cannot find the folder for the sealing key: neither XDG_DATA_HOME nor HOME is set");
  return *dir / kSealingKeyFileName;
}

namespace {

Result<SealingKey> read_key_file(const fs::path& path) {
  std::error_code ec;
  // The overload with an error code does not throw; a path with nothing there comes back as not
  // found, which the next check turns into the missing-key error.
  const auto status = fs::status(path, ec);
  if (!fs::exists(status)) return fail("the sealing key " + path.string() + " is missing");
  // A folder or a device would make the read fail with the library's own
  // words (or read for ever); neither is a key.
  if (!fs::is_regular_file(status)) {
    return fail("the sealing key " + path.string() + " is not a readable file: it is " +
                (fs::is_directory(status) ? "a folder" : "not a regular file"));
  }
  auto read = read_remembered_file(path);
  if (!read) return fail_again(read, "could not read the sealing key " + path.string() + ": " + read.error());
  // The file can vanish between the status check and the read, so a missing file is handled here
  // as well.
  if (!read->has_value()) return fail("the sealing key " + path.string() + " is missing");
  const std::string& bytes = **read;
  SealingKey key{};
  // The length must match exactly: a key file that gained a line break in an editor has 33 bytes
  // and is refused. The copy below relies on this to fill the array without running past it.
  if (bytes.size() != key.size()) {
    return fail("the sealing key " + path.string() + " is damaged: it must hold exactly 32 bytes");
  }
  std::copy(bytes.begin(), bytes.end(), key.begin());
  return key;
}

// Writes a fresh key to a private temporary file and links it into place; link()
// refuses to replace an existing name, so of two racing creators one wins and
// the other reads the winner's key.
Status create_key_file(const fs::path& path) {
  if (auto made = create_private_folders(path.parent_path()); !made) {
    return fail_again(made, "could not create " + path.parent_path().string() + ": " + made.error());
  }
  SealingKey key{};
  if (Status drawn = fill_random(key); !drawn) return fail_again(drawn, "could not create the sealing key: " + drawn.error());
  // The temporary file sits in the key's own folder because link() cannot cross file systems.
  // mkstemp() writes the real name over the X characters, so from then on tmp_template is the path
  // to link and unlink.
  std::string tmp_template = (path.parent_path() / ".sealing.key.XXXXXX").string();
  int fd = ::mkstemp(tmp_template.data());
  if (fd < 0) return fail("could not create the sealing key: " + system_error_text(errno));
  ::fchmod(fd, 0600);
  const std::string_view bytes(reinterpret_cast<const char*>(key.data()), key.size());
  if (const int failed = write_all_synced_and_close(fd, bytes); failed != 0) {
    ::unlink(tmp_template.c_str());
    return fail("could not create the sealing key: " + system_error_text(failed));
  }
  int linked = ::link(tmp_template.c_str(), path.c_str());
  // Saved before unlink(), which may overwrite errno. The temporary name goes away either way;
  // after a successful link the data lives on under the key's name.
  const int saved = errno;
  ::unlink(tmp_template.c_str());
  // EEXIST means another creator got there first, which counts as success: a key is in place.
  if (linked != 0 && saved != EEXIST) return fail("could not create the sealing key: " + system_error_text(saved));
  return {};
}

bool file_is_sealed(const fs::path& file) {
  auto bytes = read_regular_file(file);
  // A file that is missing or cannot be read gives false, just like a plain one.
  return bytes && bytes->has_value() && holds_sealed_text(**bytes);
}

}  // namespace

Result<SealingKey> load_sealing_key() {
  auto path = sealing_key_path();
  if (!path) return std::move(path).take_error();
  return read_key_file(*path);
}

bool holds_sealed_files(const fs::path& config_dir) {
  if (file_is_sealed(config_dir / "accounts.json") || file_is_sealed(config_dir / "contacts.json")) return true;
  std::error_code ec;
  // With no outbox folder, ec is set and the loop does not run. The same ec ends the loop when a
  // later step fails.
  for (fs::directory_iterator it(config_dir / "outbox", ec), end; !ec && it != end; it.increment(ec)) {
    // Only the last extension counts: "7.json" is looked at, while a leftover "7.json.tmp" has the
    // extension ".tmp" and is passed over.
    if (it->path().extension() == ".json" && file_is_sealed(it->path())) return true;
  }
  return false;
}

Status ensure_sealing_key(const fs::path& config_dir) {
  auto path = sealing_key_path();
  if (!path) return std::move(path).take_error();
  std::error_code ec;
  // Anything at the path counts as a key here; its type and length are checked when it is loaded.
  // Should a key appear after this check, create_key_file still leaves it alone, because link()
  // does not replace it.
  if (fs::exists(*path, ec)) return {};
  if (holds_sealed_files(config_dir)) {
    return fail("the sealing key " + path->string() + " is missing, and " + config_dir.string() +
                " holds files sealed with it; restore the key file (a new key could never open them)");
  }
  return create_key_file(*path);
}

}  // namespace tovra
