// The start-up hook on temporary folders: a first start, a later start that
// keeps what was cached, the state registered once, and the failures that
// stop the program.

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>

#include "application.hpp"
#include "context.hpp"
#include "dispatcher.hpp"
#include "run.hpp"
#include "setup.hpp"
#include "support/temp_dir.hpp"
#include "testing/fake_shell.hpp"

namespace tovra::desktop {
namespace {

// Runs setup_app over a fake shell and checks what start-up leaves behind: the folder, the cache
// database, the registered state and the menu. The folder is resolved first, then the cache is
// opened and prepared, and the menu is reached only when both have worked, so an early failure
// leaves no state and no menu. Other threads reach the state through the Application, and a call
// that comes too early waits there. The helper fixes the folder and keeps background work off. The
// last tests stand apart and cover invoke keys, the context and permissions.
SetupOptions in_folder(std::filesystem::path dir) {
  SetupOptions options;
  options.resolve_config_dir = [dir]() -> Result<std::filesystem::path> { return dir; };
  options.start_background = false;
  return options;
}

// Returns the first column of the first row, or -1 when the statement cannot be prepared or gives
// no row, so a failure is never mistaken for a count of 0. It holds the cache lock until it
// returns.
std::int64_t count_rows(AppState& state, const std::string& sql) {
  auto cache = state.cache.lock();
  auto statement = (*cache.value()).prepare(sql);
  if (!statement) return -1;
  auto row = statement->step();
  return row && *row ? statement->column_int64(0) : -1;
}

class SetupTest : public ::testing::Test {
 protected:
  tovra::testing::IsolatedHome home_;
  testing::FakeShell shell_;
};

TEST_F(SetupTest, AFirstStartMakesTheFolderAndTheCacheAndALaterOneKeepsTheRows) {
  // None of these nested folders exists yet, so setup has to create the whole path.
  const std::filesystem::path dir = home_.root() / "deep" / "er" / "com.marrowtek.tovramail";
  {
    // The block ends the first application and releases its state before the second start opens
    // the same file.
    Application app(shell_);
    Status ready = setup_app(app, in_folder(dir));
    ASSERT_TRUE(ready.ok()) << ready.error();
    auto state = app.state.get();
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->config_dir, dir);
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / "mail-cache.db"));
    // Seven names are listed and seven must be found, so a single missing table fails the check.
    EXPECT_EQ(count_rows(*state, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN "
                                 "('envelopes','bodies','folder_state','pop_seen','contacts','events','auto_replied')"),
              7);
    auto cache = state->cache.lock();
    ASSERT_TRUE((*cache.value()).exec("INSERT INTO auto_replied (account_id, address, replied_at) "
                                        "VALUES ('a', 'b@example.test', 1)").ok());
    EXPECT_EQ(shell_.menus_set(), 1);
  }
  Application again(shell_);
  ASSERT_TRUE(setup_app(again, in_folder(dir)).ok());
  // The row from the first run is still there, so preparing an existing cache must not recreate
  // its tables.
  EXPECT_EQ(count_rows(*again.state.get(), "SELECT count(*) FROM auto_replied"), 1);
}

TEST_F(SetupTest, TheFirstRegisteredStateStays) {
  Application app(shell_);
  ASSERT_TRUE(setup_app(app, in_folder(home_.config_dir())).ok());
  auto first = app.state.get();
  // A second setup reports success, yet the state already registered stays, with its own folder.
  ASSERT_TRUE(setup_app(app, in_folder(home_.root() / "other")).ok());
  EXPECT_EQ(app.state.get(), first);
  EXPECT_EQ(app.state.wait()->config_dir, home_.config_dir());
}

TEST_F(SetupTest, FailuresStopStartUpWithTheirSentence) {
  const std::filesystem::path root = home_.root();
  // A cache file that is not a database.
  std::filesystem::create_directories(root / "garbage");
  // SQLite does not read a file's header until it first needs the content, so this file opens and
  // fails only at the preparing step. The folder in the next case already fails at opening, hence
  // the two different sentences.
  tovra::testing::write_file(root / "garbage" / "mail-cache.db", std::string(4096, 'x'));
  // A cache that cannot be opened: a folder where the file belongs.
  std::filesystem::create_directories(root / "folder" / "mail-cache.db");
  // A configuration folder that is a file.
  tovra::testing::write_file(root / "plain-file", "x");

  struct Case {
    std::string name;
    std::filesystem::path dir;
    std::string starts_with;
  };
  const std::vector<Case> cases = {
      {"NotADatabase", root / "garbage", "could not prepare the local cache: "},
      {"CacheIsAFolder", root / "folder",
       "could not open the mail cache " + (root / "folder" / "mail-cache.db").string() + ": "},
      {"FolderIsAFile", root / "plain-file", "the configuration folder " + (root / "plain-file").string()},
  };
  for (const Case& c : cases) {
    // Each case has its own shell, so a menu count of 0 belongs to that case alone.
    testing::FakeShell shell;
    Application app(shell);
    Status failed = setup_app(app, in_folder(c.dir));
    ASSERT_FALSE(failed.ok()) << c.name;
    EXPECT_EQ(failed.error().rfind(c.starts_with, 0), 0u) << c.name << ": " << failed.error();
    EXPECT_EQ(app.state.get(), nullptr) << c.name;
    EXPECT_EQ(shell.menus_set(), 0) << c.name;
    EXPECT_EQ(setup_failure_line(failed.error()), "Failed to setup app: " + failed.error());
  }

  // The resolver's sentence, and nothing opened.
  Application unresolved(shell_);
  SetupOptions options = in_folder(root);
  // Only the resolver is replaced; its sentence must come back unchanged, with nothing put before
  // it.
  options.resolve_config_dir = []() -> Result<std::filesystem::path> { return fail("no home folder"); };
  EXPECT_EQ(setup_app(unresolved, options).error(), "no home folder");
}

TEST_F(SetupTest, ARefusedMenuStopsStartUpAfterTheStateExists) {
  Application app(shell_);
  // Folder and cache are good here, so the menu is the step that fails, and the shell's own
  // sentence becomes the error.
  shell_.refuse_menu("no menu bar here");
  Status failed = setup_app(app, in_folder(home_.config_dir()));
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "no menu bar here");
  EXPECT_EQ(shell_.menus_set(), 0);
}

TEST_F(SetupTest, TheUserFolderIsTheIdentifierUnderTheConfigurationHome) {
  auto dir = user_config_dir();
  ASSERT_TRUE(dir.ok());
  // The expected path is read from the environment, so XDG_CONFIG_HOME has to be set while this
  // runs.
  EXPECT_EQ(dir.value(), std::filesystem::path(std::getenv("XDG_CONFIG_HOME")) / "com.marrowtek.tovramail");
}

TEST_F(SetupTest, ACallBeforeTheHookHasRunWaitsForIt) {
  Application app(shell_);
  Dispatcher dispatcher(app);
  std::promise<Answer> answered;
  // dispatch accepts the call and returns although no state exists yet. It must not wait on this
  // thread, because setup_app runs here further down.
  ASSERT_TRUE(dispatcher.dispatch(Call{"send_all", json::Value::object(), [&](Answer a) { answered.set_value(a); }}));
  auto answer = answered.get_future();
  // The timeout shows that the call is still waiting; after setup, get() blocks until the answer
  // arrives.
  EXPECT_EQ(answer.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  ASSERT_TRUE(setup_app(app, in_folder(home_.config_dir())).ok());
  EXPECT_EQ(answer.get(), (Answer{true, json::Value::parse(R"({"sent":0,"failed":0,"waiting":0,"problems":[]})")}));
}

TEST(Entry, InvokeKeysAreTwentyZ85CharactersAndDiffer) {
  const std::array<std::uint8_t, 8> sample = {0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
  EXPECT_EQ(z85_encode(sample), "HelloWorld");  // the Z85 specification's test vector
  auto first = new_invoke_key(), second = new_invoke_key();
  ASSERT_TRUE(first.ok() && second.ok());
  // Z85 turns 4 bytes into 5 characters, as the 8 sample bytes above become 10, so 20 characters
  // carry 16 random bytes.
  EXPECT_EQ(first->size(), 20u);
  EXPECT_NE(*first, *second);
  EXPECT_TRUE(invoke_key_matches(*first, *first));
  EXPECT_FALSE(invoke_key_matches(*first, *second));
  // A key one character short must count as a mismatch, even though the rest of it is right.
  EXPECT_FALSE(invoke_key_matches(*first, first->substr(1)));
}

TEST(Entry, TheContextIsBuiltOnALargeStack) {
  std::size_t stack = 0;
  AppContext context;
  // The stack size is measured inside the callback, on the thread that builds the context. The
  // callback writes to locals by reference, so the call must not return before it has finished.
  ASSERT_TRUE(run_on_large_stack([&] {
                pthread_attr_t attributes;
                pthread_getattr_np(pthread_self(), &attributes);
                pthread_attr_getstacksize(&attributes, &stack);
                pthread_attr_destroy(&attributes);
                context = build_context();
              }).ok());
  EXPECT_GE(stack, kContextStackBytes);
  ASSERT_EQ(context.windows.size(), 2u);
  EXPECT_EQ(context.windows[0].label, "splashscreen");
  EXPECT_FALSE(context.windows[0].decorations);
  EXPECT_EQ(context.windows[1].label, "main");
  EXPECT_FALSE(context.windows[1].visible);
  EXPECT_EQ(context.identifier, "com.marrowtek.tovramail");
}

TEST(Permissions, GrantedWindowsAndOpenerScope) {
  // "compose-" with nothing after it is granted but "composer" and "msg" are not, so the hyphen is
  // part of the prefix. Names without a prefix must match in full and in case.
  for (std::string_view label : {"main", "splashscreen", "about", "compose-1", "msg-a-7", "compose-"}) {
    EXPECT_TRUE(window_granted(label)) << label;
  }
  for (std::string_view label : {"Main", "settings", "about2", "composer", "", "msg"}) {
    EXPECT_FALSE(window_granted(label)) << label;
  }
  for (std::string_view url : {"mailto:a@b", "tel:+1", "http://x", "https://x"}) EXPECT_TRUE(opener_scope_allows(url));
  for (std::string_view url : {"file:///x", "javascript:1", "HTTP://x", "ftp://x"}) EXPECT_FALSE(opener_scope_allows(url));
}

}  // namespace
}  // namespace tovra::desktop
