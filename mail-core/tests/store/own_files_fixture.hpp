#pragma once
// Every file the program keeps for itself, made real in a configuration
// folder (the address book and the log where the user chose to keep them),
// each with the reason a write there is refused; and their bytes, to show
// that nothing touched them.

#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "store/account_store.hpp"
#include "store/contacts.hpp"
#include "store/log.hpp"
#include "store/outbox.hpp"
#include "store/own_files.hpp"
#include "store/sealing_key.hpp"
#include "support/temp_dir.hpp"

namespace tovra::testing {

struct OwnFile {
  std::string label;
  std::filesystem::path path;
  std::string reason;  // after "could not write {path}: "
};

class OwnFilesFixture {
 public:
  // Makes what is missing of them in config_dir, with the book and the log
  // below elsewhere (a folder of the user's). The cache is left as it is
  // when it is there already (a program has it open).
  OwnFilesFixture(const std::filesystem::path& config_dir, const std::filesystem::path& elsewhere)
      : config_dir_(config_dir) {
    namespace fs = std::filesystem;
    const fs::path book = elsewhere / "books" / "people.json";
    const fs::path log = elsewhere / "logs" / "mail.log";
    Settings settings;
    settings.contacts_path = book.string();
    check(save_settings(config_dir, settings));
    check(write_contacts_file(config_dir, book, {Contact{.id = "con_1", .name = "Ann", .email = "ann@example.test"}}));
    check(save_log_path(config_dir, log.string()));
    append_log(config_dir, "a line the user keeps");
    auto queued = queue_message(config_dir, "acct_1", "Work", "Hi", {"bob@example.test"}, "raw message", false);
    if (!queued) throw std::runtime_error(queued.error());
    const fs::path cache = config_dir / kCacheFileName;
    if (!fs::exists(cache)) {
      write_file(cache, std::string("SQLite format 3\0", 16) + "pages");
      write_file(cache.string() + "-wal", "frames");
      write_file(cache.string() + "-shm", "index");
    }
    const std::string accounts = "it is Tovra Email's accounts file";
    const std::string in_cache = "it is part of Tovra Email's mail cache";
    const std::string outbox = "it is in Tovra Email's outbox";
    files_ = {
        {"accounts.json", config_dir / "accounts.json", accounts},
        {"log-settings.json", config_dir / "log-settings.json", "it is Tovra Email's log settings file"},
        {"address book", book, "it is Tovra Email's address book"},
        {"log", log, "it is Tovra Email's log"},
        {"cache", cache, in_cache},
        {"cache -wal", cache.string() + "-wal", in_cache},
        {"cache -shm", cache.string() + "-shm", in_cache},
        {"cache -journal (not there yet)", cache.string() + "-journal", in_cache},
        {"outbox entry", outbox_entry_path(config_dir, queued->id).value(), outbox},
        {"new name in the outbox", outbox_folder(config_dir) / "new.eml", outbox},
        {"sealing key", sealing_key_path().value(), "it is Tovra Email's sealing key"},
    };
  }

  // Each own file, plus accounts.json reached through a link, "..", and a
  // second hard link.
  std::vector<OwnFile> hostile(const std::filesystem::path& elsewhere) const {
    namespace fs = std::filesystem;
    std::vector<OwnFile> out = files_;
    const fs::path accounts = config_dir_ / "accounts.json";
    const fs::path link = elsewhere / "link-to-accounts.json";
    const fs::path hard = elsewhere / "hard-link-to-accounts.json";
    if (!fs::exists(fs::symlink_status(link))) fs::create_symlink(accounts, link);
    if (!fs::exists(hard)) fs::create_hard_link(accounts, hard);
    const std::string reason = "it is Tovra Email's accounts file";
    out.push_back({"link to accounts.json", link, reason});
    out.push_back({"accounts.json through ..", config_dir_ / ".." / config_dir_.filename() / "accounts.json", reason});
    out.push_back({"hard link to accounts.json", hard, reason});
    return out;
  }

  // The bytes of every own file that is there, and the names in the
  // configuration folder and the outbox.
  std::map<std::string, std::string> snapshot() const {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> out;
    for (const OwnFile& file : files_) {
      // SQLite rewrites its shared-memory index on every read: its bytes are
      // no data of the user's.
      if (file.path.string().ends_with("-shm")) continue;
      if (fs::is_regular_file(file.path)) out[file.path.string()] = read_file(file.path);
    }
    for (const fs::path& folder : {config_dir_, outbox_folder(config_dir_)}) {
      for (const auto& item : fs::directory_iterator(folder)) out["name " + item.path().string()] = "";
    }
    return out;
  }

  const std::vector<OwnFile>& files() const { return files_; }

 private:
  template <class R>
  static void check(const R& result) {
    if (!result) throw std::runtime_error(result.error());
  }
  std::filesystem::path config_dir_;
  std::vector<OwnFile> files_;
};

}  // namespace tovra::testing
