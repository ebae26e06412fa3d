// A configuration the programs cannot read is reported as what it is, with
// the file (and key file) it is about, never as "no accounts": the built
// tovramail over damaged set-ups, as a table of command, exit code and
// sentence. The tests run as root, so every set-up is one that root cannot
// read as a file either.

#include <unistd.h>

#include <functional>

#include "views_fixture.hpp"

namespace tovra::cli::views_testing {
namespace {

namespace fs = std::filesystem;

class DamagedSetUp : public ViewCommands {
 protected:
  fs::path key_file() const { return home_.data_dir() / "com.marrowtek.tovramail" / "sealing.key"; }
};

TEST_F(DamagedSetUp, EachCommandSaysWhatIsWrongAndWhere) {
  const std::string c = config_dir().string();
  const std::string accounts = c + "/accounts.json";
  const std::string key = key_file().string();
  struct Case {
    const char* name;
    std::function<void()> set_up;
    std::vector<std::string> args;
    int exit_code;
    std::string err;  // the whole of standard error, or its start when it ends in "…"
  };
  auto damaged = [&] {
    fs::create_directories(config_dir());
    tovra::testing::write_file(config_dir() / "accounts.json", "{ this is not an accounts file");
  };
  auto a_folder = [&] { fs::create_directories(config_dir() / "accounts.json"); };
  auto key_gone = [&] {
    save(named("Work", "me@work.test"));
    fs::remove(key_file());
  };
  auto key_a_folder = [&] {
    save(named("Work", "me@work.test"));
    fs::remove(key_file());
    fs::create_directories(key_file());
  };
  const std::string missing_key = "could not read " + accounts + ": the sealing key " + key + " is missing\n";
  const std::string folder_key =
      "could not read " + accounts + ": the sealing key " + key + " is not a readable file: it is a folder\n";
  const std::vector<std::string> send = {"send", "--account", "Work", "--to", "a@example.test", "--subject", "s",
                                         "--body", "b"};
  const Case cases[] = {
      {"damaged/accounts", damaged, {"accounts"}, 1, "could not read " + accounts + ": not a Tovra Email settings file: …"},
      {"damaged/list", damaged, {"list", "--account", "Work"}, 1,
       "could not read " + accounts + ": not a Tovra Email settings file: …"},
      {"folder/accounts", a_folder, {"accounts"}, 1, "could not read " + accounts + ": it is a folder\n"},
      {"folder/send", a_folder, send, 1, "could not read " + accounts + ": it is a folder\n"},
      {"folder/unified-list", a_folder, {"list"}, 1, "could not read " + accounts + ": it is a folder\n"},
      {"folder/search", a_folder, {"search", "tomatoes"}, 1, "could not read " + accounts + ": it is a folder\n"},
      {"key-gone/accounts", key_gone, {"accounts"}, 1, missing_key},
      {"key-gone/send", key_gone, send, 1, missing_key},
      {"key-gone/calendar", key_gone, {"calendar"}, 1, missing_key},
      {"folder/calendar", a_folder, {"calendar"}, 1, "could not read " + accounts + ": it is a folder\n"},
      {"key-a-folder/list", key_a_folder, {"list", "--account", "Work"}, 1, folder_key},
      {"cache-a-folder", [&] { fs::create_directories(config_dir() / "mail-cache.db"); }, {"accounts"}, 1,
       "could not open the mail cache " + c + "/mail-cache.db: Is a directory\n"},
      {"config-dir-a-file",
       [&] {
         fs::create_directories(config_dir().parent_path());
         tovra::testing::write_file(config_dir(), "x");
       },
       {"doctor"}, 1, "the configuration folder " + c + " is a file, not a folder\n"},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    fs::remove_all(config_dir());
    fs::remove_all(key_file());
    t.set_up();
    const ProgramRun result = run(t.args);
    EXPECT_EQ(result.exit_code, t.exit_code) << result.err;
    EXPECT_EQ(result.out, "");
    if (t.err.ends_with("…")) {
      const std::string start = t.err.substr(0, t.err.size() - std::string("…").size());
      EXPECT_TRUE(result.err.starts_with(start)) << result.err;
    } else {
      EXPECT_EQ(result.err, t.err);
    }
    EXPECT_EQ(result.err.find("no accounts"), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find("basic_filebuf"), std::string::npos) << result.err;
  }
}

// doctor still reports (exit code 0) and says what is wrong, in both forms.
TEST_F(DamagedSetUp, DoctorSaysWhyTheAccountsCannotBeRead) {
  save(named("Work", "me@work.test"));
  fs::remove(key_file());
  const std::string problem =
      "could not read " + (config_dir() / "accounts.json").string() + ": the sealing key " + key_file().string() +
      " is missing";
  const ProgramRun text = run({"doctor"});
  EXPECT_EQ(text.exit_code, 0) << text.err;
  EXPECT_NE(text.out.find("\nProblem:   " + problem + "\nCache:     "), std::string::npos) << text.out;
  EXPECT_EQ(run_json({"doctor"})["accounts_problem"], problem);

  fs::remove_all(config_dir());
  EXPECT_FALSE(run_json({"doctor"}).contains("accounts_problem")) << "nothing set up yet is no problem";
}

// Root reads any file whatever its mode, so this row only runs for others.
TEST_F(DamagedSetUp, AnAccountsFileWithoutReadPermission) {
  if (::geteuid() == 0) GTEST_SKIP() << "running as root: a file without read permission is still readable";
  save(named("Work", "me@work.test"));
  fs::permissions(config_dir() / "accounts.json", fs::perms::none);
  const ProgramRun result = run({"accounts"});
  fs::permissions(config_dir() / "accounts.json", fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(result.exit_code, 3) << result.err;  // "permission" is a permission problem
  EXPECT_EQ(result.err, "could not read " + (config_dir() / "accounts.json").string() + ": Permission denied\n");
}

}  // namespace
}  // namespace tovra::cli::views_testing
