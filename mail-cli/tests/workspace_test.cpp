// Which configuration directory a run works in, and the cache it opens there.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "run_program.hpp"
#include "support/temp_dir.hpp"
#include "engine/imap/pool.hpp"
#include "store/account_store.hpp"
#include "store/contacts.hpp"
#include "store/log.hpp"
#include "store/outbox.hpp"
#include "workspace.hpp"

namespace tovra::cli {
namespace {

namespace fs = std::filesystem;

// Sets or removes environment variables for one scope.
class EnvOverride {
 public:
  // Each old value is saved before the new one is applied. An unset variable is kept as nullopt,
  // apart from one set to the empty string, so both come back as they were.
  EnvOverride(std::initializer_list<std::pair<const char*, std::optional<std::string>>> changes) {
    for (const auto& [name, value] : changes) {
      const char* old = std::getenv(name);
      // The value is copied into a string at once, because the pointer from getenv may no longer
      // be valid after setenv or unsetenv changes the variable.
      saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
      apply(name, value);
    }
  }
  ~EnvOverride() {
    // Restoring runs backwards so that a name listed twice ends at its first saved value: with A=1
    // changed to 2 and then 3, the saved values are 1 and 2, and 1 is put back last.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) apply(it->first, it->second);
  }

 private:
  // nullopt removes the variable, while an empty string sets it to empty. The 1 makes setenv
  // replace a value already there.
  static void apply(const char* name, const std::optional<std::string>& value) {
    if (value) setenv(name, value->c_str(), 1);
    else unsetenv(name);
  }
  // Only the name pointers are kept, so the names must outlive this object; string literals do.
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

// The order is option, variable, roaming folder, then a folder under the current directory. An
// option is taken exactly as given, blanks included. A variable is passed over when it is empty,
// blank or not UTF-8, but a usable one is not trimmed.
TEST(ConfigDir, FirstApplicableSourceWins) {
  const fs::path roaming = "/home/u/.config/com.marrowtek.tovramail";
  struct Case {
    const char* name;
    ConfigDirSources sources;
    fs::path expected;
  };
  // Each row lists its sources as option, variable and roaming folder. The bytes in the Unicode
  // row are U+2003 and U+00A0, an em space and a no-break space, so blank means more than ASCII
  // spaces and tabs.
  const Case cases[] = {
      {"option-beats-variable", {"/opt/dir", "/env/dir", roaming}, "/opt/dir"},
      {"option-relative-stays-relative", {"rel/dir", std::nullopt, roaming}, "rel/dir"},
      {"option-untrimmed", {" spaced ", std::nullopt, roaming}, " spaced "},
      {"variable", {std::nullopt, "/env/dir", roaming}, "/env/dir"},
      {"variable-keeps-its-blanks", {std::nullopt, "  /env/dir ", roaming}, "  /env/dir "},
      {"variable-blank", {std::nullopt, " \t ", roaming}, roaming},
      {"variable-unicode-blank", {std::nullopt, "\xE2\x80\x83\xC2\xA0", roaming}, roaming},
      {"variable-empty", {std::nullopt, "", roaming}, roaming},
      {"variable-not-utf8", {std::nullopt, "/env/\xff", roaming}, roaming},
      {"no-variable", {std::nullopt, std::nullopt, roaming}, roaming},
      {"no-roaming-folder", {std::nullopt, "  ", std::nullopt}, fs::path(".") / "com.marrowtek.tovramail"},
  };
  for (const auto& c : cases) EXPECT_EQ(choose_config_dir(c.sources), c.expected) << c.name;
}

// Here the roaming folder is worked out from the process environment instead of being handed in. A
// relative XDG_CONFIG_HOME such as "cfg" is ignored, and HOME with .config is used in its place.
TEST(ConfigDir, RoamingFolderFollowsXdgConfigHomeThenHome) {
  struct Case {
    const char* name;
    std::optional<std::string> variable, xdg, home;
    fs::path expected;
  };
  const Case cases[] = {
      {"xdg-set", std::nullopt, "/x/cfg", "/h", "/x/cfg/com.marrowtek.tovramail"},
      {"xdg-relative-ignored", std::nullopt, "cfg", "/h", "/h/.config/com.marrowtek.tovramail"},
      {"xdg-unset", std::nullopt, std::nullopt, "/h", "/h/.config/com.marrowtek.tovramail"},
      {"blank-variable-passed-over", "   ", "/x/cfg", "/h", "/x/cfg/com.marrowtek.tovramail"},
      {"variable-beats-xdg", "/v", "/x/cfg", "/h", "/v"},
      {"nothing-at-all", std::nullopt, std::nullopt, std::nullopt, fs::path(".") / "com.marrowtek.tovramail"},
  };
  for (const auto& c : cases) {
    // All three variables are set or removed for every row, so nothing from the machine running
    // the test leaks in. The old values return at the end of each pass.
    EnvOverride env({{"TOVRAMAIL_CONFIG_DIR", c.variable}, {"XDG_CONFIG_HOME", c.xdg}, {"HOME", c.home}});
    EXPECT_EQ(resolve_config_dir(std::nullopt), c.expected) << c.name;
    // An option wins whatever the row's environment holds, and a relative one is not made
    // absolute.
    EXPECT_EQ(resolve_config_dir(fs::path("given")), fs::path("given")) << c.name;
  }
}

// This takes the cache lock itself, so the test below calls it before locking the cache. A failed
// step ends the loop like the last row does, and the shorter list then fails the caller's
// comparison.
std::vector<std::string> table_names(AppState& state) {
  auto cache = state.cache.lock();
  EXPECT_TRUE(cache.ok());
  auto query = (*cache.value()).prepare("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
  EXPECT_TRUE(query.ok());
  std::vector<std::string> names;
  while (true) {
    auto row = query->step();
    if (!row.ok() || !row.value()) break;
    names.push_back(query->column_text(0));
  }
  return names;
}

// None of the three nested folders exists beforehand, so opening has to create the parents as
// well.
TEST(OpenWorkspace, CreatesTheFolderAndACacheWithTheWholeSchema) {
  tovra::testing::TempDir dir;
  fs::path config = dir / "deep" / "er" / "config";
  {
    // The inner block ends the first state, its locks and its statement before the folder is
    // opened again, so the count at the end comes from what was stored on disk.
    auto state = open_workspace(config);
    ASSERT_TRUE(state.ok()) << state.error().message;
    EXPECT_EQ(state.value()->config_dir, config);
    auto pool = state.value()->pool.lock();
    ASSERT_TRUE(pool.ok()) << "an empty pool for the engine to fill";
    EXPECT_TRUE(pool.value()->slots.empty());
    // The names must be in the query's sorted order, and a table added to the schema has to be
    // added here too. sqlite_sequence is SQLite's own table, which it creates once a table uses
    // AUTOINCREMENT.
    EXPECT_EQ(table_names(*state.value()),
              (std::vector<std::string>{"account_versions", "auto_replied", "bodies", "cleared_folders", "cli_listings",
                                        "contacts", "envelopes", "events", "folder_state", "known_folders", "left_marked",
                                        "local_changes", "pop_seen", "sqlite_sequence"}));
    auto cache = state.value()->cache.lock();
    ASSERT_TRUE(cache.ok());
    ASSERT_TRUE((*cache.value())
                    .exec("INSERT INTO auto_replied (account_id, address, replied_at) VALUES ('a', 'b@c', 1)")
                    .ok());
    auto mode = (*cache.value()).prepare("PRAGMA journal_mode");
    ASSERT_TRUE(mode.ok());
    ASSERT_TRUE(mode->step().ok());
    EXPECT_EQ(mode->column_text(0), "wal");
  }
  // Opening again keeps what is there.
  auto again = open_workspace(config);
  ASSERT_TRUE(again.ok());
  auto cache = again.value()->cache.lock();
  ASSERT_TRUE(cache.ok());
  auto count = (*cache.value()).prepare("SELECT count(*) FROM auto_replied");
  ASSERT_TRUE(count.ok());
  ASSERT_TRUE(count->step().ok());
  // Exactly one row shows that the second open neither emptied the table nor built it anew.
  EXPECT_EQ(count->column_int64(0), 1);
}

// The same mistake is checked at two levels: as an error from open_workspace, and as the program's
// exit code 1 with that message and a newline on standard error.
TEST(OpenWorkspace, AFileInPlaceOfTheFolderSaysSo) {
  tovra::testing::TempDir dir;
  tovra::testing::write_file(dir / "plain-file", "x");
  auto state = open_workspace(dir / "plain-file");
  ASSERT_FALSE(state.ok());
  EXPECT_EQ(state.error().kind, ErrorKind::failure);
  EXPECT_EQ(state.error().message,
            "the configuration folder " + (dir / "plain-file").string() + " is a file, not a folder");

  auto run = testing::run_tovramail({"--config-dir", (dir / "plain-file").string(), "accounts"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err, state.error().message + "\n");
}

// Files holding mail or secrets are private whatever the umask: the folders
// 0700, the cache with its write-ahead and shared-memory files, the log, the
// accounts file, the address book and every outbox entry 0600.
TEST(OpenWorkspace, FilesHoldingMailArePrivateWhateverTheUmask) {
  tovra::testing::IsolatedHome home;
  const fs::path config = home.config_dir() / "nested";
  // With a umask of 0 the system takes no permission bits away, so a file created with the common
  // 0666 would show up as 0666. The mask belongs to the whole process, so the old one is put back
  // after the last write.
  const mode_t old_mask = ::umask(0);
  // The state outlives the block below on purpose: SQLite normally deletes the -wal and -shm files
  // when the last connection closes, and their modes are checked further down. Only the cache lock
  // ends with the block.
  std::shared_ptr<AppState> state;
  {
    auto opened = open_workspace(config);
    ASSERT_TRUE(opened.ok()) << opened.error().message;
    state = std::move(opened).value();
    auto cache = state->cache.lock();
    ASSERT_TRUE(cache.ok());
    // A write makes SQLite create the write-ahead and shared-memory files.
    ASSERT_TRUE((*cache.value()).exec("INSERT INTO auto_replied (account_id, address, replied_at) VALUES ('a', 'b', 1)").ok());
  }
  Account account;
  account.name = "Work";
  account.email = "me@work.test";
  account.incoming.host = "imap.work.test";
  account.incoming.port = 993;
  account.outgoing.host = "smtp.work.test";
  account.outgoing.port = 465;
  // This call and the three after it leave the accounts file, an outbox entry, the address book
  // and the log, so that each kind of file exists when the modes are read.
  ASSERT_TRUE(upsert_account(config, account, PasswordSecrets{"pw", "pw"}).ok());
  auto queued = queue_message(config, "acct_1", "Work", "Hi", {"a@x.test"}, "raw", false);
  ASSERT_TRUE(queued.ok()) << queued.error();
  ASSERT_TRUE(write_contacts_file(config, config / "contacts.json", {Contact{.id = "con_1", .email = "a@x.test"}}).ok());
  append_log(config, "a line");
  ::umask(old_mask);

  // The mask 0777 drops the file type bits and keeps the permissions. If stat fails, the zeroed
  // struct gives mode 0, which matches none of the expected values.
  auto mode_of = [](const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 0777;
  };
  for (const fs::path& folder : {home.config_dir(), config, config / "outbox"}) EXPECT_EQ(mode_of(folder), 0700u) << folder;
  for (const char* name : {"mail-cache.db", "mail-cache.db-wal", "mail-cache.db-shm", "tovra-email.log", "accounts.json",
                           "contacts.json"}) {
    EXPECT_EQ(mode_of(config / name), 0600u) << name;
  }
  EXPECT_EQ(mode_of(config / "outbox" / (queued->id + ".json")), 0600u);
  // Dropping the state closes the cache, so the open below starts from the file with its loosened
  // mode.
  state.reset();

  // A cache left readable by an older run is made private when it is opened.
  ::chmod((config / "mail-cache.db").c_str(), 0644);
  ASSERT_TRUE(open_workspace(config).ok());
  EXPECT_EQ(mode_of(config / "mail-cache.db"), 0600u);
}

// The real program, with its environment as the table says: where does the
// cache end up?
TEST(OpenWorkspace, TheProgramOpensTheCacheInTheResolvedDirectory) {
  struct Case {
    const char* name;
    bool option;
    std::optional<std::string> variable;  // relative to the temp folder unless blank
    bool xdg;
    fs::path expected;  // relative to the temp folder
  };
  // Expected paths begin with the folder of the source that should win, and the loop uses that
  // first part to tell the winner from the rest.
  const Case cases[] = {
      {"option-beats-variable", true, "env", true, "opt"},
      {"variable", false, "env", true, "env"},
      {"blank-variable-then-xdg", false, "  ", true, "xdg/com.marrowtek.tovramail"},
      {"no-variable-then-xdg", false, std::nullopt, true, "xdg/com.marrowtek.tovramail"},
      {"no-xdg-then-home", false, std::nullopt, false, "home/.config/com.marrowtek.tovramail"},
  };
  for (const auto& c : cases) {
    // Each row gets an empty folder of its own, so a cache left by an earlier row cannot satisfy
    // or spoil the checks.
    tovra::testing::TempDir dir;
    testing::ProgramEnv env;
    env.working_dir = dir.path();
    env.changes["HOME"] = (dir / "home").string();
    env.changes["XDG_DATA_HOME"] = (dir / "data").string();
    env.changes["XDG_CONFIG_HOME"] = c.xdg ? std::optional<std::string>((dir / "xdg").string()) : std::nullopt;
    // No value removes the variable, a blank value is passed on unchanged so that the program has
    // to skip it, and any other becomes an absolute path in the temp folder.
    if (!c.variable) env.changes["TOVRAMAIL_CONFIG_DIR"] = std::nullopt;
    else if (c.variable->find_first_not_of(' ') == std::string::npos) env.changes["TOVRAMAIL_CONFIG_DIR"] = *c.variable;
    else env.changes["TOVRAMAIL_CONFIG_DIR"] = (dir / *c.variable).string();
    std::vector<std::string> args{"doctor"};
    if (c.option) args = {"--config-dir", (dir / "opt").string(), "doctor"};

    auto run = testing::run_tovramail(args, env);
    EXPECT_EQ(run.exit_code, 0) << c.name << run.err;
    EXPECT_TRUE(fs::exists(dir.path() / c.expected / "mail-cache.db")) << c.name;
    // No losing source may leave a folder behind. For "xdg/com.marrowtek.tovramail" the first part
    // is "xdg", so opt, env, home and the fallback under the working directory must all be absent.
    // The data folder is not in the list, as every row sets it.
    for (const char* other : {"opt", "env", "xdg", "home", "com.marrowtek.tovramail"}) {
      if (c.expected.begin()->string() != other) {
        EXPECT_FALSE(fs::exists(dir / other)) << c.name << ": " << other;
      }
    }
  }

  // Neither a variable nor a home: the folder under the working directory.
  tovra::testing::TempDir dir;
  testing::ProgramEnv env;
  env.working_dir = dir.path();
  // XDG_DATA_HOME stays set even here, which points the program's data folder into the temp folder
  // although there is no HOME.
  env.changes = {{"HOME", std::nullopt}, {"XDG_CONFIG_HOME", std::nullopt}, {"TOVRAMAIL_CONFIG_DIR", std::nullopt},
                 {"XDG_DATA_HOME", (dir / "data").string()}};
  auto run = testing::run_tovramail({"accounts"}, env);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  // The fallback path is relative, so it lands in the child's working directory, which is the temp
  // folder.
  EXPECT_TRUE(fs::exists(dir / "com.marrowtek.tovramail" / "mail-cache.db"));
}

}  // namespace
}  // namespace tovra::cli
