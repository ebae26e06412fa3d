/*
 * Builds a list of the program's own files and answers whether a given file or path is one of
 * them, with the reason. The list is a snapshot: of() records each path with the device and inode
 * of the file and of its folder as they are then. The claim overloads for a path and for an open
 * folder gather the same facts about the candidate and hand them to one shared comparison. The
 * overload for an open file compares identity alone.
 */
#include "store/own_files.hpp"

#include <fcntl.h>

#include "store/config_file.hpp"
#include "store/contacts.hpp"
#include "store/log.hpp"
#include "store/outbox.hpp"
#include "store/replace_file.hpp"
#include "store/sealing_key.hpp"
#include "store/work_record.hpp"

namespace tovra {
namespace fs = std::filesystem;

namespace {

fs::path normal_absolute(const fs::path& path) {
  std::error_code ec;
  fs::path absolute = fs::absolute(path, ec);
  // Works on the text of the path only, dropping "." and ".." without following links. If no
  // absolute path can be had, the path is used as given.
  return (ec ? path : absolute).lexically_normal();
}

fs::path folder_of(const fs::path& path) {
  const fs::path parent = path.parent_path();
  // A bare name such as "notes.txt" has an empty parent, which stat would reject, so the current
  // folder stands in.
  return parent.empty() ? fs::path(".") : parent;
}

}  // namespace

std::optional<OwnFiles::Id> OwnFiles::id_of(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return id_of(info);
}

void OwnFiles::add(const fs::path& path, std::string reason) {
  // Either id is empty when stat fails. A file created later is still matched through its folder's
  // id and its name.
  entries_.push_back(
      {std::move(reason), path.filename().string(), normal_absolute(path), id_of(folder_of(path)), id_of(path)});
}

// Every name in the folder is one of them, and so is every file in it now,
// wherever a link to it stands.
void OwnFiles::add_folder(const fs::path& path, std::string reason) {
  std::error_code ec;
  for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) add(it->path(), reason);
  // Recorded even if the folder is missing, so a path inside it can still be matched by text. The
  // reason is moved only here because each add above needed its own copy.
  folders_.push_back({std::move(reason), normal_absolute(path), id_of(path)});
}

OwnFiles OwnFiles::of(const fs::path& config_dir, OwnFilesExcept except) {
  OwnFiles own;
  const fs::path accounts = config_dir / kAccountsFileName;
  own.add(accounts, "it is Tovra Email's accounts file");
  own.add(lock_path_for(accounts), "it is Tovra Email's accounts file");
  own.add(config_dir / kLogSettingsFileName, "it is Tovra Email's log settings file");
  const fs::path cache = config_dir / kCacheFileName;
  own.add(cache, "it is part of Tovra Email's mail cache");
  for (const char* journal : {"-wal", "-shm", "-journal"}) {
    fs::path side = cache;
    // += extends the file name itself, giving mail-cache.db-wal, where / would name something
    // inside the cache file.
    side += journal;
    own.add(side, "it is part of Tovra Email's mail cache");
  }
  own.add_folder(outbox_folder(config_dir), "it is in Tovra Email's outbox");
  own.add_folder(damaged_outbox_folder(config_dir), "it is in Tovra Email's outbox");
  own.add_folder(unfinished_work_folder(config_dir), "it is one of Tovra Email's records of unfinished work");
  if (auto key = sealing_key_path()) own.add(*key, "it is Tovra Email's sealing key");
  if (!except.address_book) {
    // Both the default place and the configured one are listed; when they are the same, the
    // duplicate changes no answer.
    for (const fs::path& book : {config_dir / kContactsFileName, resolve_contacts_path(config_dir)}) {
      own.add(book, "it is Tovra Email's address book");
      own.add(lock_path_for(book), "it is Tovra Email's address book");
    }
  }
  if (!except.log) {
    own.add(config_dir / kLogFileName, "it is Tovra Email's log");
    own.add(resolve_log_path(config_dir), "it is Tovra Email's log");
  }
  return own;
}

std::optional<std::string> OwnFiles::claim(const std::optional<Id>& folder, std::string_view name,
                                           const fs::path& shown, const struct stat* existing) const {
  const fs::path where = normal_absolute(shown);
  for (const Entry& entry : entries_) {
    // Identity comes first, so a hard link called notes.txt in another folder still matches the
    // accounts file.
    if (existing && entry.file && *entry.file == id_of(*existing)) return entry.reason;
    if (folder && entry.folder) {
      // With both folders known, their ids and the name decide, which catches a file not yet
      // created even when its folder is reached through a link.
      if (*entry.folder == *folder && !name.empty() && entry.name == name) return entry.reason;
    } else if (entry.where == where) {
      // One of the two folders is not there: only the names can be compared.
      return entry.reason;
    }
  }
  for (const Folder& own : folders_) {
    // Any name directly inside an own folder matches, listed or not. The ids decide when both are
    // known, otherwise the parent path's text does.
    if (folder && own.id ? *own.id == *folder : own.where == where.parent_path()) return own.reason;
  }
  return std::nullopt;
}

std::optional<std::string> OwnFiles::claim(int folder_fd, std::string_view name, const fs::path& shown,
                                           const struct stat* existing) const {
  struct stat folder {};
  // Without the folder's identity the comparison falls back to the text of shown, though existing
  // can still match by inode.
  if (::fstat(folder_fd, &folder) != 0) return claim(std::optional<Id>(), name, shown, existing);
  return claim(id_of(folder), name, shown, existing);
}

std::optional<std::string> OwnFiles::claim(const fs::path& path) const {
  struct stat existing {};
  const bool there = ::stat(path.c_str(), &existing) == 0;
  // A path with nothing at it passes null, leaving only the folder and name checks.
  return claim(id_of(folder_of(path)), path.filename().string(), path, there ? &existing : nullptr);
}

std::optional<std::string> OwnFiles::claim(const struct stat& file) const {
  for (const Entry& entry : entries_) {
    // An open file brings no name or folder, so only files that were there when the list was built
    // can match.
    if (entry.file && *entry.file == id_of(file)) return entry.reason;
  }
  return std::nullopt;
}

}  // namespace tovra
