// The desktop program and tovramail on one configuration folder: however
// often the command line opens and closes the cache beside the desktop's two
// connections, SQLite's journal stays the one both programs use, and what the
// desktop writes afterwards reaches the command line.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "engine/cache/envelopes.hpp"
#include "engine/cache/schema.hpp"
#include "store/account_store.hpp"
#include "test_host_fixture.hpp"

namespace tovra::desktop {
namespace {

namespace fs = std::filesystem;

struct HeldFile {
  std::string target;  // where the descriptor's link points, " (deleted)" when its name is gone
  ino_t inode = 0;
};

// The descriptors process pid holds of the cache's write-ahead and
// shared-memory files.
std::vector<HeldFile> journals_held(pid_t pid, const fs::path& cache) {
  std::vector<HeldFile> held;
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
    std::error_code gone;
    const std::string target = fs::read_symlink(entry.path(), gone).string();
    struct stat info {};
    if (gone || ::stat(entry.path().c_str(), &info) != 0) continue;
    for (const char* journal : {"-wal", "-shm"}) {
      if (target.starts_with(cache.string() + journal)) held.push_back({target, info.st_ino});
    }
  }
  return held;
}

ino_t inode_of(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

std::string tovramail(const fs::path& config, std::vector<std::string> words) {
  std::vector<std::string> argv = {TOVRAMAIL_PATH, "--config-dir", config.string(), "--json"};
  argv.insert(argv.end(), words.begin(), words.end());
  std::string printed;
  const int status = peers::run_program(argv, &printed);
  EXPECT_EQ(status, 0) << printed;
  return printed;
}

TEST(SharedCache, CommandsBesideTheDesktopKeepItsJournalAndReadWhatItWrites) {
  Host host;
  const fs::path config = host.config_dir();
  const fs::path cache_file = config / "mail-cache.db";

  // A POP3 account keeps its flags in the cache alone: the desktop marks a
  // message read without any server.
  auto saved = save_cache_only_account(config);
  ASSERT_TRUE(saved.ok()) << saved.error();
  {
    auto cache = open_cache(config);
    ASSERT_TRUE(cache.ok()) << cache.error();
    Envelope row;
    row.account_id = saved->id;
    row.folder = "INBOX";
    row.uid = 1;
    row.subject = "Unread until the desktop reads it";
    row.date = 1'700'000'000;
    ASSERT_TRUE(upsert_envelopes(*cache, {row}).ok());
  }  // closed: from here on only the desktop holds the cache

  // An address suggestion opens the desktop's second connection.
  ASSERT_EQ(invoke(host.port(), "find_contacts", {{"needle", "me"}}).status, 200);
  const std::vector<HeldFile> before = journals_held(host.pid(), cache_file);
  ASSERT_GE(before.size(), 2u) << "the desktop reads through the write-ahead journal";

  for (int run = 0; run < 3; ++run) {
    tovramail(config, {"list", "--limit", "1"});
    for (const HeldFile& held : journals_held(host.pid(), cache_file)) {
      const fs::path name = held.target.substr(0, held.target.find(' '));
      EXPECT_EQ(held.target, name.string()) << "after run " << run;
      EXPECT_EQ(held.inode, inode_of(name)) << held.target << " after run " << run;
    }
  }

  // Marked from the row the page lists, with the mailbox it was listed from.
  const Response page = invoke(host.port(), "cached_messages", {{"accountId", saved->id}, {"folder", "INBOX"}});
  ASSERT_EQ(page.status, 200) << page.body;
  const json::Value row = json::Value::parse(page.body).at(0);
  ASSERT_EQ(invoke(host.port(), "set_seen",
                   {{"accountId", saved->id}, {"folder", "INBOX"}, {"uids", {1}}, {"seen", true},
                    {"uidValidity", row["uid_validity"]}, {"accountVersion", row["account_version"]}})
                .status,
            200);
  const json::Value listed = json::Value::parse(tovramail(config, {"list", "--account", "Home", "--folder", "INBOX"}));
  ASSERT_EQ(listed["messages"].size(), 1u) << listed.dump();
  EXPECT_EQ(listed["messages"][0]["subject"], "Unread until the desktop reads it");
  EXPECT_EQ(listed["messages"][0]["seen"], true) << "the desktop's write reaches the command line";
}

}  // namespace
}  // namespace tovra::desktop
