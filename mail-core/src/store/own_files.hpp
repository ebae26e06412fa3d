#pragma once
// The files this program keeps for itself: accounts.json with its lock,
// log-settings.json, the address book and the log (where their settings put
// them and at their default places), the mail cache with its journals, the
// outbox folder, the records of unfinished work and the sealing key. Nothing
// is written at a path someone chose when that path is, or would become, one
// of them. Files are told apart as the file system knows them (device and
// inode of a file that is there, the folder's device and inode and the name
// of one that is not), so neither a link nor ".." hides one.

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovra {

inline constexpr std::string_view kCacheFileName = "mail-cache.db";

// Own files a caller is about to write as what they are: the address book
// when the book itself is saved or moved, the log when it is written or
// chosen.
struct OwnFilesExcept {
  bool address_book = false;
  bool log = false;
};

class OwnFiles {
 public:
  // The own files of config_dir as they are now; the settings say where the
  // address book and the log are.
  static OwnFiles of(const std::filesystem::path& config_dir, OwnFilesExcept except = {});

  // Why a file named name inside the open folder folder_fd is or would be one
  // of them ("it is Tovra Email's accounts file"); none when it is not.
  // existing is what the file system says of that name (links followed), when
  // something is there; shown is the path as given.
  std::optional<std::string> claim(int folder_fd, std::string_view name, const std::filesystem::path& shown,
                                   const struct stat* existing) const;

  // The same for a path, looked up now; its folder need not exist.
  std::optional<std::string> claim(const std::filesystem::path& path) const;

  // The same for a file that is open already.
  std::optional<std::string> claim(const struct stat& file) const;

 private:
  struct Id {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const Id&) const = default;
  };
  struct Entry {
    std::string reason;
    std::string name;
    std::filesystem::path where;  // absolute and normal, for a folder that is not there
    std::optional<Id> folder;
    std::optional<Id> file;
  };
  struct Folder {
    std::string reason;
    std::filesystem::path where;
    std::optional<Id> id;
  };

  static std::optional<Id> id_of(const std::filesystem::path& path);
  static Id id_of(const struct stat& info) { return Id{info.st_dev, info.st_ino}; }
  void add(const std::filesystem::path& path, std::string reason);
  void add_folder(const std::filesystem::path& path, std::string reason);
  std::optional<std::string> claim(const std::optional<Id>& folder, std::string_view name,
                                   const std::filesystem::path& shown, const struct stat* existing) const;

  std::vector<Entry> entries_;
  std::vector<Folder> folders_;
};

}  // namespace tovra
