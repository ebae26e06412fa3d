// The settings commands through the dispatcher: reading and replacing the
// settings (the menu and every window following), showing the folder, and
// exporting and importing a configuration, also one sealed elsewhere.

#include <gtest/gtest.h>

#include <set>

#include "desktop_fixture.hpp"
#include "engine/sync/sync_fixture.hpp"
#include "store/account_store.hpp"
#include "store/config_dir.hpp"
#include "store/config_file.hpp"
#include "store/log.hpp"
#include "store/records_json.hpp"
#include "store/seal.hpp"
#include "store/sealing_key.hpp"
#include "store/settings_transfer.hpp"

namespace tovra::desktop::test {
namespace {

namespace fs = std::filesystem;
using tovra::testing::read_file;
using tovra::testing::write_file;

// Calls each settings command by name and compares its answer with the files in the configuration
// folder and with the menus, events and opened paths the fake shell recorded. Many tests first
// store accounts or settings, keep a loaded copy or the raw bytes of accounts.json as the
// reference, and then make the call. Import files are built from stored_with entries and written
// either through write_config_file or as bare JSON, so both forms pass through the same command.
// For refusals the byte comparison matters most, since it also shows a rewrite that would parse to
// the same values.
Account account_for(const std::string& name, const std::string& email) {
  Account account = sync_testing::imap_account(email, 993, Security::tls);
  account.name = name;
  return account;
}

// Rebuilds the key file's path from the data folder, not the configuration folder, so that a
// refused import can be checked for naming exactly this file.
std::string sealing_key_file(const tovra::testing::IsolatedHome& home) {
  return (home.data_dir() / kAppIdentifier / kSealingKeyFileName).string();
}

class SettingsCommandsTest : public DesktopTest {
 protected:
  fs::path accounts_file() const { return config_dir() / kAccountsFileName; }
  // Gives an empty string while no log file exists, so a search in it simply finds nothing instead
  // of failing on the read.
  std::string log() const {
    const fs::path path = resolve_log_path(config_dir());
    return fs::exists(path) ? read_file(path) : std::string();
  }
  // Returned by value, so a list taken before a later call does not grow with it.
  std::vector<desktop::testing::EmittedEvent> received(const std::string& label) { return shell_.windows().at(label).received; }
};

TEST_F(SettingsCommandsTest, WithoutAccountsFileTheDefaultsInOrder) {
  Answer answer = call("get_settings");
  ASSERT_TRUE(answer.ok);
  // Comparing the dumped text pins the order of the keys as well as their values; the two checks
  // below add the count and the first key.
  EXPECT_EQ(answer.value.dump(), serialize_settings(Settings{}).dump());
  EXPECT_EQ(answer.value.size(), 20u);
  EXPECT_EQ(answer.value.begin().key(), "start_unified");
  // Reading the settings must not create the file as a side effect.
  EXPECT_FALSE(fs::exists(accounts_file()));
}

TEST_F(SettingsCommandsTest, SavedSettingsComeBackTheMenuFollowsAndEveryWindowHears) {
  const Account kept = save(account_for("Kept", "kept@example.test"));
  ASSERT_TRUE(shell_.create_window(WindowRequest{"msg-1", "index.html", "Message", 800, 600, true}).ok());
  // The label stray is not among the granted ones, while main and msg-1 are, so this window must
  // be left out of the announcement.
  ASSERT_TRUE(shell_.create_window(WindowRequest{"stray", "index.html", "Not granted", 800, 600, true}).ok());
  const int menus_before = shell_.menus_set();

  // The variant is sent as an object with one key and a null value, which must read the same as
  // the plain word full. The unknown key is dropped without an error.
  json::Value sent = {{"theme", "dark"},          {"preview_position", "below"}, {"grouping", "sender"},
                      {"send_interval_mins", 1},  {"calendar_sync", {{"full", nullptr}}},
                      {"not_a_setting", "ignored"}};
  EXPECT_EQ(call("set_settings", {{"settings", sent}}), ok(nullptr));

  Settings expected;  // keys left out take their defaults
  expected.theme = "dark";
  expected.preview_position = "below";
  expected.grouping = "sender";
  expected.send_interval_mins = 1;  // stored as given; the floor applies where it is used
  expected.calendar_sync = CalendarSync::full;
  EXPECT_EQ(call("get_settings"), ok(serialize_settings(expected)));
  EXPECT_EQ(load_settings(config_dir()), expected);
  // The accounts and their credentials stay.
  ASSERT_EQ(load_accounts(config_dir()).size(), 1u);
  // These are the credentials the fixture's save gives an account when the test names none;
  // replacing the settings must leave them readable.
  EXPECT_EQ(load_account_secrets(config_dir(), kept.id).value(), Secrets(PasswordSecrets{"pw", ""}));

  // One save sets the menu once, and the menu must be the one built from the new settings, not
  // from the old.
  EXPECT_EQ(shell_.menus_set(), menus_before + 1);
  EXPECT_EQ(shell_.menu(), build_menu(expected));
  // The event's payload is null, so a listener learns only that something changed and gets no
  // settings with it.
  for (const std::string label : {"main", "msg-1"}) {
    ASSERT_EQ(received(label).size(), 1u) << label;
    EXPECT_EQ(received(label)[0].name, "settings-changed");
    EXPECT_TRUE(received(label)[0].payload.is_null());
  }
  EXPECT_TRUE(received("stray").empty());

  // The same record again saves and announces again; an empty one resets.
  EXPECT_EQ(call("set_settings", {{"settings", sent}}), ok(nullptr));
  // The command does not compare with what is stored, so an identical record still makes a second
  // event.
  EXPECT_EQ(received("msg-1").size(), 2u);
  // Keys left out take their defaults instead of keeping their stored values, so an empty object
  // resets everything; a caller that wants to change one setting has to send all the others too.
  EXPECT_EQ(call("set_settings", {{"settings", json::Value::object()}}), ok(nullptr));
  EXPECT_EQ(load_settings(config_dir()), Settings{});
  EXPECT_EQ(load_accounts(config_dir()).size(), 1u);
  EXPECT_EQ(shell_.menu(), build_menu(Settings{}));
}

TEST_F(SettingsCommandsTest, AMenuOrEventFailureAfterTheSaveIsNotTheAnswer) {
  // The save comes before the menu. With the menu refused, the call still answers null, the theme
  // on disk is light and the event still goes out once.
  shell_.refuse_menu("no menu today");
  EXPECT_EQ(call("set_settings", {{"settings", {{"theme", "light"}}}}), ok(nullptr));
  EXPECT_EQ(load_settings(config_dir()).theme, "light");
  EXPECT_EQ(shell_.events_named("settings-changed").size(), 1u);
}

// One payload that set_settings must refuse, with the reason expected. An empty reason means only
// the fixed opening of the sentence is compared, as for NegativeWidth and FractionInterval.
struct Refusal {
  std::string name;
  json::Value payload;
  std::string reason;  // after "invalid args `settings` for command `set_settings`: "
};

TEST_F(SettingsCommandsTest, EveryRefusalLeavesTheStoredSettingsAsTheyWere) {
  Settings stored;
  // Both values differ from what a reset would give for at least the theme, so a refused call that
  // wrote defaults anyway would show in the final comparison.
  stored.theme = "dark";
  stored.calendar_sync = CalendarSync::off;
  ASSERT_TRUE(save_settings(config_dir(), stored).ok());
  save(account_for("Kept", "kept@example.test"));
  // Taken after both the settings and the account are saved, so the bytes cover the whole file
  // that a refusal must leave alone.
  const std::string bytes_before = read_file(accounts_file());
  const int menus_before = shell_.menus_set();

  // The end of a reason names the path to the bad value: a wrong tag stops at calendar_sync, while
  // a wrong value under a good tag goes one step deeper, to calendar_sync.full. A null setting is
  // refused and not taken as left out, though null is just what a tagged variant needs.
  const std::vector<Refusal> refusals = {
      {"Missing", json::Value::object(), "command set_settings missing required key settings"},
      {"Null", {{"settings", nullptr}}, "invalid type: null, expected an object Settings"},
      {"NotARecord", {{"settings", 5}}, "invalid type: integer `5`, expected an object Settings"},
      {"WordInAnotherCase", {{"settings", {{"calendar_sync", "Full"}}}},
       "unknown variant `Full`, expected one of `off`, `limited`, `full` at calendar_sync"},
      {"TaggedWithAValue", {{"settings", {{"calendar_sync", {{"full", 1}}}}}},
       "invalid type: integer `1`, expected null at calendar_sync.full"},
      {"TaggedEmpty", {{"settings", {{"calendar_sync", json::Value::object()}}}},
       "invalid value: an object with 0 keys, expected one key naming the variant at calendar_sync"},
      {"TaggedTwice", {{"settings", {{"calendar_sync", {{"off", nullptr}, {"full", nullptr}}}}}},
       "invalid value: an object with 2 keys, expected one key naming the variant at calendar_sync"},
      {"TaggedUnknownWord", {{"settings", {{"calendar_sync", {{"Full", nullptr}}}}}},
       "unknown variant `Full`, expected one of `off`, `limited`, `full` at calendar_sync"},
      {"NullSetting", {{"settings", {{"calendar_sync", nullptr}}}},
       "invalid type: null, expected a string at calendar_sync"},
      {"TextForSwitch", {{"settings", {{"start_unified", "yes"}}}},
       "invalid type: string \"yes\", expected a boolean at start_unified"},
      {"NumberForText", {{"settings", {{"theme", 3}}}}, "invalid type: integer `3`, expected a string at theme"},
      {"NegativeWidth", {{"settings", {{"sidebar_width", -1}}}}, ""},
      {"FractionInterval", {{"settings", {{"send_interval_mins", 1.5}}}}, ""},
  };
  for (const Refusal& refusal : refusals) {
    Answer answer = call("set_settings", refusal.payload);
    ASSERT_FALSE(answer.ok) << refusal.name;
    const std::string prefix = "invalid args `settings` for command `set_settings`: ";
    const std::string sentence = answer.value.get<std::string>();
    if (refusal.reason.empty()) {
      // rfind with position 0 can match only at the very start, so a result of 0 means the
      // sentence begins with the prefix.
      EXPECT_EQ(sentence.rfind(prefix, 0), 0u) << refusal.name << ": " << sentence;
    } else {
      EXPECT_EQ(sentence, prefix + refusal.reason) << refusal.name;
    }
    // Checked inside the loop, so a refusal that touched the file is reported under its own name.
    EXPECT_EQ(read_file(accounts_file()), bytes_before) << refusal.name;
  }
  EXPECT_EQ(load_settings(config_dir()), stored);
  EXPECT_EQ(shell_.menus_set(), menus_before);
  EXPECT_TRUE(shell_.events_named("settings-changed").empty());
}

// A settings change never sets the user's accounts aside: an accounts.json
// that cannot be read is refused and left exactly as it is.
TEST_F(SettingsCommandsTest, AnUnreadableAccountsFileIsNeverWrittenOver) {
  write_file(accounts_file(), "{ not an accounts file");
  Answer answer = call("set_settings", {{"settings", {{"theme", "dark"}}}});
  ASSERT_FALSE(answer.ok);
  // Only the opening is compared, because the parser's own words follow the last colon.
  EXPECT_EQ(answer.value.get<std::string>().rfind(
                "could not read " + accounts_file().string() + ": not a Tovra Email settings file: ", 0),
            0u)
      << answer.value;
  EXPECT_EQ(read_file(accounts_file()), "{ not an accounts file");
  // A copy put aside would have .damaged- in its name, so the folder is searched for one as well
  // as checking that the file kept its text.
  for (const auto& entry : fs::directory_iterator(config_dir())) {
    EXPECT_EQ(entry.path().filename().string().find(".damaged-"), std::string::npos) << "nothing kept aside";
  }
  EXPECT_TRUE(shell_.events_named("settings-changed").empty());
}

TEST_F(SettingsCommandsTest, RevealConfigMakesTheFolderAndOpensIt) {
  // With the folder gone, the command has to create it before opening it. The path must be opened
  // exactly once.
  fs::remove_all(config_dir());
  EXPECT_EQ(call("reveal_config"), ok(nullptr));
  EXPECT_TRUE(fs::is_directory(config_dir()));
  EXPECT_EQ(shell_.opened_paths(), std::vector<std::string>{config_dir().string()});
}

// ---- export ----

TEST_F(SettingsCommandsTest, ExportIntoAFolderAndToANewPath) {
  save(account_for("Ann", "ann@example.test"));
  // Ann has a password and Bob has OAuth tokens, so the export is checked with both kinds of
  // credentials.
  save(account_for("Bob", "bob@example.test"), OAuthSecrets{"refresh", "access", 0, "client", "common"});
  Settings settings;
  settings.theme = "dark";
  ASSERT_TRUE(save_settings(config_dir(), settings).ok());
  // This loaded copy is the reference for every export below, and for the check that exporting
  // leaves the original alone.
  const ConfigFile stored = load_config(config_dir());

  const fs::path folder = home_.root() / "exports";
  fs::create_directories(folder);
  // Given an existing folder, the command adds this file name itself and answers with the full
  // path, not the folder it was sent.
  const fs::path in_folder = folder / "tovra-email-settings.json";
  EXPECT_EQ(call("export_settings", {{"path", folder.string()}}), ok(in_folder.string()));
  const std::string written = read_file(in_folder);
  // The exported file shows only the app, the version and one sealed text, so names and addresses
  // are not readable in it; parse_config_bytes opens the seal again.
  EXPECT_EQ(written.rfind("{\n  \"app\": \"tovra-email\",\n  \"version\": 1,\n  \"enc\": \"", 0), 0u) << written;
  EXPECT_EQ(parse_config_bytes(written).value(), stored) << "credentials copied as stored";

  // Neither new nor deeper exists yet, so the export has to create the parent folders as well as
  // the file.
  const fs::path fresh = home_.root() / "new" / "deeper" / "backup.json";
  EXPECT_EQ(call("export_settings", {{"path", fresh.string()}}), ok(fresh.string()));
  EXPECT_EQ(parse_config_bytes(read_file(fresh)).value(), stored);
  // An existing file is replaced.
  write_file(fresh, "old");
  EXPECT_EQ(call("export_settings", {{"path", fresh.string()}}), ok(fresh.string()));
  EXPECT_EQ(parse_config_bytes(read_file(fresh)).value(), stored);

  // The text is searched with its leading space and line break, so the message must end its line
  // while whatever stands before it is not compared.
  EXPECT_NE(log().find(" Exported settings to " + in_folder.string() + "\n"), std::string::npos) << log();
  EXPECT_NE(log().find(" Exported settings to " + fresh.string() + "\n"), std::string::npos);
  EXPECT_EQ(load_config(config_dir()), stored) << "an export changes nothing";
}

TEST_F(SettingsCommandsTest, ExportWithoutAccountsFileIsTheDefaultAndImportsAsNothing) {
  const fs::path target = home_.root() / "empty.json";
  EXPECT_EQ(call("export_settings", {{"path", target.string()}}), ok(target.string()));
  EXPECT_EQ(parse_config_bytes(read_file(target)).value(), ConfigFile{});
  // With replaceSettings left out the settings stay, so importing an empty setup reports zero
  // everywhere and false.
  EXPECT_EQ(call("import_settings", {{"path", target.string()}}),
            ok({{"accounts_added", 0}, {"accounts_skipped", 0}, {"settings_replaced", false},
                {"accounts_without_credentials", 0}}));
  EXPECT_NE(log().find(" Imported settings from " + target.string() + " (0 account(s) added, 0 already here)\n"),
            std::string::npos)
      << log();
}

TEST_F(SettingsCommandsTest, ExportFailuresWriteNothing) {
  write_file(home_.root() / "blocker", "a file");
  // The parent of x.json is a regular file, so no folder can be made there and the export has to
  // fail.
  Answer no_folder = call("export_settings", {{"path", (home_.root() / "blocker" / "x.json").string()}});
  EXPECT_FALSE(no_folder.ok);
  // An accounts.json that cannot be read is not exported as an empty setup.
  write_file(accounts_file(), "garbage");
  const fs::path target = home_.root() / "out.json";
  Answer unreadable = call("export_settings", {{"path", target.string()}});
  ASSERT_FALSE(unreadable.ok);
  EXPECT_EQ(unreadable.value.get<std::string>().rfind("could not read " + accounts_file().string() + ": ", 0), 0u);
  // The configuration is read before the target is written, so a failed read leaves no empty or
  // partial file behind.
  EXPECT_FALSE(fs::exists(target));
}

// ---- import ----

StoredAccount stored_with(const std::string& name, const std::string& email, const std::optional<Secrets>& secrets) {
  StoredAccount stored{account_for(name, email), ""};
  // The id and the order are values an import must not carry over; every entry has the same order,
  // 7, which makes a copied one easy to see.
  stored.account.id = "acct_from_elsewhere_" + name;
  stored.account.order = 7;
  // The credentials are sealed with the key of the home in use at this moment. Without credentials
  // enc stays empty, which stands for an account that brought none.
  if (secrets) stored.enc = seal(json::compact(serialize_secrets(*secrets))).value();
  return stored;
}

TEST_F(SettingsCommandsTest, ImportSkipsAddressesHereAndAddsTheRestWithCredentials) {
  const Account here = save(account_for("Here", "Ann@Example.org"));
  ConfigFile file;
  file.version = 1;
  file.settings.theme = "light";
  file.settings.calendar_sync = CalendarSync::full;
  // Addresses are compared with the accounts that were here before the import, not with each
  // other, so both twins are added. Of the four entries one is skipped and three are added.
  file.accounts = {
      stored_with("Same", "ann@EXAMPLE.org", PasswordSecrets{"x", "x"}),       // A to Z folded: skipped
      stored_with("Spaced", " ann@example.org", PasswordSecrets{"sp", "sp"}),  // nothing trimmed: added
      stored_with("Twin1", "twin@example.test", OAuthSecrets{"r1", "a1", 5, "c", "t"}),
      stored_with("Twin2", "twin@example.test", std::nullopt),  // brought none: added without
  };
  const fs::path path = home_.root() / "import.json";
  ASSERT_TRUE(write_config_file(config_dir(), path, file).ok());
  const Settings settings_before = load_settings(config_dir());

  // A null replaceSettings counts as false. Twin2 has no credentials and yet the last count is 0,
  // because that count is for credentials that came along but could not be opened.
  EXPECT_EQ(call("import_settings", {{"path", path.string()}, {"replaceSettings", nullptr}}),
            ok({{"accounts_added", 3}, {"accounts_skipped", 1}, {"settings_replaced", false},
                {"accounts_without_credentials", 0}}));
  const std::vector<Account> accounts = load_accounts(config_dir());
  ASSERT_EQ(accounts.size(), 4u);
  EXPECT_EQ(accounts[0].id, here.id);
  std::set<std::string> ids;
  for (std::size_t i = 1; i < 4; ++i) {
    EXPECT_TRUE(accounts[i].id.starts_with("acct_")) << accounts[i].id;
    // The ids in the file also begin with acct_, so the check above alone would accept a copied
    // one.
    EXPECT_FALSE(accounts[i].id.starts_with("acct_from_elsewhere")) << "a fresh id";
    // All entries carry order 7 in the file, so strictly rising values show that the import
    // assigns new ones.
    EXPECT_GT(accounts[i].order, accounts[i - 1].order) << "after those here, in file order";
    ids.insert(accounts[i].id);
  }
  EXPECT_EQ(ids.size(), 3u);
  EXPECT_EQ(accounts[1].name, "Spaced");
  EXPECT_EQ(accounts[3].name, "Twin2");
  EXPECT_EQ(load_account_secrets(config_dir(), accounts[1].id).value(), Secrets(PasswordSecrets{"sp", "sp"}));
  EXPECT_EQ(load_account_secrets(config_dir(), accounts[2].id).value(),
            Secrets(OAuthSecrets{"r1", "a1", 5, "c", "t"}));
  // An account that brought no credentials reads as blank password credentials, not as an error.
  EXPECT_EQ(load_account_secrets(config_dir(), accounts[3].id).value(), Secrets(PasswordSecrets{}));
  EXPECT_EQ(load_settings(config_dir()), settings_before);
  EXPECT_NE(log().find(" Imported settings from " + path.string() + " (3 account(s) added, 1 already here)\n"),
            std::string::npos)
      << log();

  // Again, replacing the settings: every address is here now.
  EXPECT_EQ(call("import_settings", {{"path", path.string()}, {"replaceSettings", true}}),
            ok({{"accounts_added", 0}, {"accounts_skipped", 4}, {"settings_replaced", true},
                {"accounts_without_credentials", 0}}));
  // The settings are replaced even though no account was added: the two parts of an import do not
  // depend on each other. The four skipped now include both twins and Spaced, which match the
  // accounts added before.
  EXPECT_EQ(load_settings(config_dir()), file.settings);
  EXPECT_EQ(load_accounts(config_dir()).size(), 4u);
}

TEST_F(SettingsCommandsTest, APlainConfigurationImportsLikeASealedOne) {
  // No account is saved in this test, so the key is put in place here, before stored_with seals
  // with it and unwraps the result.
  ASSERT_TRUE(ensure_sealing_key(config_dir()).ok());
  ConfigFile file;
  file.accounts = {stored_with("Plain", "plain@example.test", PasswordSecrets{"p", "q"})};
  const fs::path path = home_.root() / "plain.json";
  // Only the outer seal is missing; the account's credentials inside the JSON are still sealed
  // with this installation's key.
  write_file(path, json::compact(serialize_config_file(file)));
  EXPECT_EQ(call("import_settings", {{"path", path.string()}, {"replaceSettings", false}}),
            ok({{"accounts_added", 1}, {"accounts_skipped", 0}, {"settings_replaced", false},
                {"accounts_without_credentials", 0}}));
  const std::vector<Account> accounts = load_accounts(config_dir());
  ASSERT_EQ(accounts.size(), 1u);
  EXPECT_EQ(load_account_secrets(config_dir(), accounts[0].id).value(), Secrets(PasswordSecrets{"p", "q"}));
}

// Sealed files of another installation open only with its key file: a whole
// export sealed there is refused and names the key file; credentials sealed
// there inside a plain file are dropped and counted apart from the added.
TEST_F(SettingsCommandsTest, ImportFromAnotherInstallationsKey) {
  const std::string our_key = sealing_key_file(home_);
  save(account_for("Ours", "ours@example.test"));
  const std::string bytes_before = read_file(accounts_file());
  const fs::path sealed_there = home_.root() / "sealed-there.json";
  const fs::path plain_there = home_.root() / "plain-there.json";
  {
    // Everything that needs the other key happens inside this block. Both files are written under
    // home_, since the second home ends with the block.
    tovra::testing::IsolatedHome other;  // another installation: its own key
    ASSERT_TRUE(upsert_account(other.config_dir(), account_for("Theirs", "theirs@example.test"),
                               Secrets(PasswordSecrets{"t", "t"}))
                    .ok());
    ASSERT_EQ(export_settings(other.config_dir(), sealed_there).value(), sealed_there);
    // Loading and writing the configuration again leaves enc as stored, so the outside is readable
    // while the credentials still need the other key.
    write_file(plain_there, json::compact(serialize_config_file(load_config(other.config_dir()))));
  }

  // The refusal covers the whole file: with replaceSettings true, not even the settings are taken
  // over.
  EXPECT_EQ(call("import_settings", {{"path", sealed_there.string()}, {"replaceSettings", true}}),
            error("could not open " + sealed_there.string() +
                  ": it was sealed with another installation's key, or it is damaged; only Tovra Email on a "
                  "computer with that installation's sealing key file (" +
                  our_key + ") can open it, so nothing was imported"));
  EXPECT_EQ(read_file(accounts_file()), bytes_before);

  // The account is still added, but it counts under accounts_without_credentials instead of
  // accounts_added: one account here plus Theirs makes the two found below.
  EXPECT_EQ(call("import_settings", {{"path", plain_there.string()}}),
            ok({{"accounts_added", 0}, {"accounts_skipped", 0}, {"settings_replaced", false},
                {"accounts_without_credentials", 1}}));
  const std::vector<Account> accounts = load_accounts(config_dir());
  ASSERT_EQ(accounts.size(), 2u);
  EXPECT_EQ(accounts[1].name, "Theirs");
  EXPECT_EQ(load_account_secrets(config_dir(), accounts[1].id).value(), Secrets(PasswordSecrets{}));
  // The third part of the log line appears only when its count is above zero; the imports above
  // end their line after "already here".
  EXPECT_NE(log().find(" Imported settings from " + plain_there.string() +
                       " (0 account(s) added, 0 already here, 1 without credentials)\n"),
            std::string::npos)
      << log();
}

TEST_F(SettingsCommandsTest, ImportRefusalsChangeNothing) {
  save(account_for("Ours", "ours@example.test"));
  const std::string bytes_before = read_file(accounts_file());
  const fs::path missing = home_.root() / "missing.json";
  EXPECT_EQ(call("import_settings", {{"path", missing.string()}}),
            error("could not read " + missing.string() + ": No such file or directory"));

  const fs::path latin1 = home_.root() / "latin1.json";
  // The byte 0xE9 opens a three-byte sequence in UTF-8, which the closing quote cannot continue,
  // so the text is not valid UTF-8 although it looks like JSON.
  write_file(latin1, "{\"version\":1,\"note\":\"caf\xe9\"}");
  Answer not_utf8 = call("import_settings", {{"path", latin1.string()}});
  ASSERT_FALSE(not_utf8.ok);
  EXPECT_EQ(not_utf8.value.get<std::string>().rfind("could not read " + latin1.string() + ": ", 0), 0u);

  const fs::path other_text = home_.root() / "notes.txt";
  write_file(other_text, "shopping list");
  Answer not_settings = call("import_settings", {{"path", other_text.string()}});
  ASSERT_FALSE(not_settings.ok);
  // The file could be read but holds something else, so this sentence does not open with "could
  // not read" and the path.
  EXPECT_EQ(not_settings.value.get<std::string>().rfind("not a Tovra Email settings file: ", 0), 0u);

  // The same text file is sent again, but the answer is about the argument: types are checked
  // before the file is looked at.
  EXPECT_EQ(call("import_settings", {{"path", other_text.string()}, {"replaceSettings", "yes"}}),
            error("invalid args `replaceSettings` for command `import_settings`: invalid type: string \"yes\", "
                  "expected a boolean"));
  EXPECT_EQ(read_file(accounts_file()), bytes_before);

  // Nothing is added over an accounts.json that cannot be read.
  ConfigFile file;
  file.accounts = {stored_with("New", "new@example.test", std::nullopt)};
  const fs::path good = home_.root() / "good.json";
  ASSERT_TRUE(write_config_file(config_dir(), good, file).ok());
  write_file(accounts_file(), "damaged");
  // The import file itself is valid, so the refusal can only be about the damaged accounts.json.
  Answer refused = call("import_settings", {{"path", good.string()}});
  ASSERT_FALSE(refused.ok);
  EXPECT_EQ(refused.value.get<std::string>().rfind("could not read " + accounts_file().string() + ": ", 0), 0u);
  EXPECT_EQ(read_file(accounts_file()), "damaged");
}

}  // namespace
}  // namespace tovra::desktop::test
