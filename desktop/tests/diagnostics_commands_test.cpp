// The health report and the log commands through the dispatcher, on an empty
// and on a full configuration folder.

#include <gtest/gtest.h>

#include "desktop_fixture.hpp"
#include "engine/sync/sync_fixture.hpp"
#include "store/account_store.hpp"
#include "store/contacts.hpp"
#include "store/log.hpp"
#include "store/outbox.hpp"

namespace tovra::desktop::test {
namespace {

namespace fs = std::filesystem;
using tovra::testing::read_file;
using tovra::testing::write_file;

// Fills the configuration folder through the store functions or by hand, calls a command, and
// compares both its answer and the files it leaves. The helpers build accounts and the paths the
// report is expected to name.
class DiagnosticsCommandsTest : public DesktopTest {
 protected:
  // Only builds the account. A test sets signature, calendar or sign-in kind on it first, and
  // nothing is stored until save().
  Account named(const std::string& name, const std::string& email, Provider provider) {
    Account account = sync_testing::imap_account(email, 993, Security::tls);
    account.name = name;
    account.provider = provider;
    return account;
  }
  std::string dir(const std::string& name) const { return (config_dir() / name).string(); }
};

// Every key of the report and of its nested objects, depth first.
void expect_byte_order(const json::Value& value, const std::string& where) {
  // The order of array elements is not judged, only the keys inside each one. The path grows on
  // the way down, so a misplaced key in a sign-in entry is reported at "report.sign_in[]".
  if (value.is_array()) {
    for (const json::Value& element : value) expect_byte_order(element, where + "[]");
    return;
  }
  if (!value.is_object()) return;
  std::string previous;
  for (const auto& [key, nested] : value.items()) {
    // Strictly less, so a repeated key would fail as well as one out of order.
    EXPECT_LT(previous, key) << where;
    previous = key;
    expect_byte_order(nested, where + "." + key);
  }
}

TEST_F(DiagnosticsCommandsTest, DoctorOnAnEmptyFolder) {
  Answer answer = call("doctor");
  ASSERT_TRUE(answer.ok);
  const json::Value expected = {
      {"accounts", 0},
      {"accounts_file", dir("accounts.json")},
      {"cache_file", dir("mail-cache.db")},
      {"calendar_sync", "limited"},
      {"calendars", 0},
      {"config_dir", config_dir().string()},
      {"contacts", 0},
      {"contacts_file", dir("contacts.json")},
      {"encrypted", true},
      {"log_file", dir("tovra-email.log")},
      {"names", json::Value::array()},
      // What the program itself carries: a client id for Microsoft only.
      {"oauth_built_in", {{"google", false}, {"microsoft", false}}},
      {"outbox", 0},
      {"receive_every_mins", 5},
      {"send_every_mins", 5},
      {"sign_in", json::Value::array()},
      {"signatures_set", 0},
  };
  // Compares the serialized text rather than the values, so a change in how a value is written
  // fails too.
  EXPECT_EQ(answer.value.dump(), expected.dump());
  // Both checks must follow the call: the report names these files although neither exists, and
  // asking for it must not create them.
  EXPECT_FALSE(fs::exists(config_dir() / "accounts.json")) << "the report writes nothing";
  EXPECT_FALSE(fs::exists(config_dir() / "tovra-email.log")) << "and logs nothing";
}

TEST_F(DiagnosticsCommandsTest, DoctorOnAFullFolder) {
  // Saved with the fixture's default password secrets. The report calls this sign-in unusable,
  // while the same kind of secrets on the iCloud account counts as usable.
  Account gmail = named("Gmail", "me@gmail.com", Provider::gmail);
  gmail.signature = Signature{"<p>Me</p>", "", true, true, true};
  save(gmail);
  Account icloud = named("iCloud", "me@icloud.com", Provider::icloud);
  // One of the two calendars the report counts; the other is the Graph calendar of the Work
  // account, which has an empty address. The Gmail account sets none and is not counted.
  icloud.calendar = {CalendarKind::caldav, "https://caldav.icloud.com/"};
  icloud.signature = Signature{"", "   ", true, true, true};  // blank: not set
  save(icloud);
  Account office = named("Work", "me@work.test", Provider::office365);
  office.auth_kind = AuthKind::oauth;
  office.calendar = {CalendarKind::graph, ""};
  // The stored copy is kept because the queued message below needs the id and name of the saved
  // account.
  const Account saved_office = save(office, OAuthSecrets{"refresh", "access", 0, "client", "common"});

  Settings settings;
  // The two intervals come out differently: the stored 3 is reported as 5, the stored 7 as 7.
  settings.receive_interval_mins = 3;
  settings.send_interval_mins = 7;
  settings.calendar_sync = CalendarSync::full;
  // The setting names a folder, not a file. The report must answer with contacts.json inside it
  // and count the two contacts written there.
  settings.contacts_path = (home_.root() / "book").string();
  fs::create_directories(home_.root() / "book");
  ASSERT_TRUE(save_settings(config_dir(), settings).ok());
  const fs::path book = home_.root() / "book" / "contacts.json";
  ASSERT_TRUE(write_contacts_file(config_dir(), book,
                                  {Contact{.id = "con_1", .email = "a@x.test"}, Contact{.id = "con_2", .email = "b@x.test"}})
                  .ok());
  ASSERT_TRUE(queue_message(config_dir(), saved_office.id, saved_office.name, "Hi", {"a@x.test"}, "raw", false).ok());
  const std::string log_path = (home_.root() / "logs" / "mail.log").string();
  EXPECT_EQ(call("set_log_file_path", {{"path", log_path}}), ok(nullptr));

  Answer answer = call("doctor");
  ASSERT_TRUE(answer.ok);
  const json::Value expected = {
      {"accounts", 3},
      {"accounts_file", dir("accounts.json")},
      {"cache_file", dir("mail-cache.db")},
      {"calendar_sync", "full"},
      {"calendars", 2},
      {"config_dir", config_dir().string()},
      {"contacts", 2},
      {"contacts_file", book.string()},
      {"encrypted", true},
      {"log_file", log_path},
      {"names", {"Gmail", "iCloud", "Work"}},
      {"oauth_built_in", {{"google", false}, {"microsoft", false}}},
      {"outbox", 1},
      {"receive_every_mins", 5},
      {"send_every_mins", 7},
      {"sign_in",
       {{{"auth", "password"}, {"name", "Gmail"}, {"provider", "gmail"}, {"usable", false}},
        {{"auth", "password"}, {"name", "iCloud"}, {"provider", "icloud"}, {"usable", true}},
        {{"auth", "oauth"}, {"name", "Work"}, {"provider", "office365"}, {"usable", true}}}},
      {"signatures_set", 1},
  };
  EXPECT_EQ(answer.value.dump(), expected.dump());
  // Run on the full report because its sign-in list has entries here; on the empty folder that
  // list gives the nested check nothing to look at.
  expect_byte_order(answer.value, "report");
}

TEST_F(DiagnosticsCommandsTest, TheLogPathKeptBlankAndUntrimmed) {
  const std::string default_log = dir("tovra-email.log");
  EXPECT_EQ(call("log_file_path"), ok(default_log));

  const std::string chosen = (home_.root() / "my logs" / "mail.log").string();
  // The command trims the blanks around the path before storing it, as the exact file text below
  // shows.
  EXPECT_EQ(call("set_log_file_path", {{"path", "  " + chosen + "\t"}}), ok(nullptr));
  EXPECT_EQ(read_file(config_dir() / "log-settings.json"), "{\n  \"log_path\": \"" + chosen + "\"\n}");
  EXPECT_EQ(call("log_file_path"), ok(chosen));

  // A blank path is stored as null, not as an empty string, and brings the default place back.
  EXPECT_EQ(call("set_log_file_path", {{"path", "   "}}), ok(nullptr));
  EXPECT_EQ(read_file(config_dir() / "log-settings.json"), "{\n  \"log_path\": null\n}");
  EXPECT_EQ(call("log_file_path"), ok(default_log));

  // Written by hand: blanks mean the default; a path with blanks is taken as it is.
  write_file(config_dir() / "log-settings.json", R"({"log_path": "  "})");
  EXPECT_EQ(call("log_file_path"), ok(default_log));
  // Trimming belongs to the command, not to reading: the leading blank of a path in the file
  // survives. The unknown key beside it does no harm.
  write_file(config_dir() / "log-settings.json", R"({"log_path": " /tmp/odd.log", "other": 1})");
  EXPECT_EQ(call("log_file_path"), ok(" /tmp/odd.log"));

  // Leaving the key out is an error, unlike a blank path, so a reset to the default has to be
  // asked for.
  EXPECT_EQ(call("set_log_file_path", json::Value::object()),
            error("invalid args `path` for command `set_log_file_path`: command set_log_file_path missing required "
                  "key path"));
}

TEST_F(DiagnosticsCommandsTest, TheLogCreatedReadAndCleared) {
  // Two folder levels that do not exist yet. Setting the path and reading the log leave them
  // missing; the first appended line makes them.
  const fs::path log = home_.root() / "logs" / "deep" / "mail.log";
  ASSERT_EQ(call("set_log_file_path", {{"path", log.string()}}), ok(nullptr));

  // No log yet: read as empty, and reading makes none.
  EXPECT_EQ(call("read_log"), ok(""));
  EXPECT_FALSE(fs::exists(log));

  // Lines of either program land in the new place and read back unchanged.
  append_log(config_dir(), "Sent “Hi” to ann@example.test");
  append_log(config_dir(), "Second line");
  Answer read = call("read_log");
  ASSERT_TRUE(read.ok);
  const std::string text = read.value.get<std::string>();
  EXPECT_EQ(text, read_file(log));
  // The search starts with a blank and ends with a newline: text may stand before the message on
  // its line, but nothing may follow it.
  EXPECT_NE(text.find(" Sent “Hi” to ann@example.test\n"), std::string::npos) << text;
  EXPECT_NE(text.find(" Second line\n"), std::string::npos);

  EXPECT_EQ(call("clear_log"), ok(nullptr));
  // Clearing empties the file and keeps it in place, since read_file() still finds it.
  EXPECT_EQ(read_file(log), "");
  EXPECT_EQ(call("read_log"), ok(""));

  // Clearing a log whose folders are missing makes them.
  fs::remove_all(home_.root() / "logs");
  EXPECT_EQ(call("clear_log"), ok(nullptr));
  EXPECT_TRUE(fs::exists(log));

  // Bytes that are not UTF-8 are an error, not a guess.
  write_file(log, "caf\xe9\n");
  Answer latin1 = call("read_log");
  ASSERT_FALSE(latin1.ok);
  // Searching backwards from position 0 tests for a prefix. The reason after the colon is left
  // open.
  EXPECT_EQ(latin1.value.get<std::string>().rfind("could not read " + log.string() + ": ", 0), 0u) << latin1.value;
}

TEST_F(DiagnosticsCommandsTest, OpenLogMakesAnEmptyFileFirst) {
  const fs::path log = config_dir() / "tovra-email.log";
  // No line was logged before, so the file can only come from this command, which creates it
  // before handing the path to the shell.
  EXPECT_EQ(call("open_log"), ok(nullptr));
  EXPECT_EQ(read_file(log), "");
  EXPECT_EQ(shell_.opened_paths(), std::vector<std::string>{log.string()});

  // Its folders are not made: the opener's failure is the answer.
  const fs::path elsewhere = home_.root() / "nowhere" / "mail.log";
  // Storing a path does not check that its folder exists, so this succeeds and the failure appears
  // only on opening. clear_log, by contrast, makes missing folders.
  ASSERT_EQ(call("set_log_file_path", {{"path", elsewhere.string()}}), ok(nullptr));
  EXPECT_EQ(call("open_log"), error("could not open " + elsewhere.string() + ": it does not exist"));
  EXPECT_FALSE(fs::exists(elsewhere.parent_path()));
}

}  // namespace
}  // namespace tovra::desktop::test
