// Account store operations on a real configuration directory: loading,
// upserting by its numbered steps, credentials, deletion and order, and the
// load-change-save sequences under the file's lock.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>

#include "common/json.hpp"
#include "store/account_store.hpp"
#include "store/config_file.hpp"
#include "store/ids.hpp"
#include "store/presets.hpp"
#include "store/records_json.hpp"
#include "store/seal.hpp"
#include "store/sealing_key.hpp"
#include "store_test_helpers.hpp"
#include "support/temp_dir.hpp"

namespace tovra {
namespace {

namespace fs = std::filesystem;
using testing::IsolatedHome;
using testing::read_file;
using testing::write_file;

// The name is built from a.id because id has already been moved from. An order of 0 asks
// upsert_account to choose one, so tests that leave it out get a chosen order.
Account make_account(std::string id, std::int32_t order = 0) {
  Account a;
  a.id = std::move(id);
  a.name = "Account " + a.id;
  a.email = "user@example.test";
  a.incoming = Incoming{IncomingKind::imap, "imap.example.test", 993, Security::tls, "user", true};
  a.outgoing = Outgoing{"smtp.example.test", 587, Security::starttls, "user"};
  a.order = order;
  return a;
}

// The members initialise in the order they are declared: dir asks home for its path and
// accounts_json builds on dir, so home has to stay first. The directory itself is not created
// here; the test for a missing file depends on that.
class AccountStore : public ::testing::Test {
 protected:
  IsolatedHome home;
  fs::path dir = home.config_dir();
  fs::path accounts_json = dir / "accounts.json";

  // Stores accounts with the given enc texts as one plain, unsealed file.
  void store_plain(std::vector<StoredAccount> accounts, std::uint32_t version = 1) {
    // Going round upsert_account lets a test store what it would have changed, such as two
    // accounts with one id, order 0, or an enc text that was never sealed. A version of 0 shows
    // afterwards whether an operation raised it to 1 or left it as loaded.
    ConfigFile config;
    config.version = version;
    config.accounts = std::move(accounts);
    write_file(accounts_json, json::compact(serialize_config_file(config)));
  }
  std::vector<fs::path> damaged_files() const { return testing::damaged_beside(accounts_json); }
  std::string log_text() const { return testing::log_text(dir); }
};

// Version 0 stands for a file that is not there yet; the first upsert or settings save writes 1. A
// lookup by id fails with a message, while the list and the settings fall back to defaults.
TEST_F(AccountStore, MissingFileReadsAsDefaults) {
  EXPECT_TRUE(load_accounts(dir).empty());
  EXPECT_EQ(load_settings(dir), default_settings());
  EXPECT_EQ(load_config(dir).version, 0u);
  auto missing = find_account(dir, "acct_1");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "no account with id acct_1");
  EXPECT_FALSE(fs::exists(dir)) << "reading creates nothing";
}

// One row of the table: stored is the file before the call, and given and secrets are the
// arguments. The check receives both the returned account and the file parsed back from disk, so a
// case can show that the caller was told what was really written.
struct UpsertCase {
  const char* name;
  std::vector<StoredAccount> stored;
  Account given;
  // No value means that the credentials are left alone, which differs from a value holding empty
  // passwords.
  std::optional<Secrets> secrets;
  std::function<void(const Account& saved, const ConfigFile& file, const std::vector<StoredAccount>& before)> check;
};

std::vector<UpsertCase> upsert_cases() {
  std::vector<UpsertCase> cases;
  cases.push_back({"new account in an empty directory", {}, make_account(""), std::nullopt,
                   [](const Account& saved, const ConfigFile& file, const auto&) {
                     EXPECT_TRUE(has_identifier_shape("acct_", saved.id)) << saved.id;
                     EXPECT_EQ(saved.order, 1);
                     EXPECT_EQ(file.version, 1u);
                     ASSERT_EQ(file.accounts.size(), 1u);
                     EXPECT_EQ(file.accounts[0].account, saved);
                     EXPECT_EQ(file.accounts[0].enc, "");
                   }});
  // An id of spaces and tabs must not be stored as it is, so it is treated like an empty one and a
  // new id is generated.
  cases.push_back({"blank id counts as none", {}, make_account(" \t "), std::nullopt,
                   [](const Account& saved, const ConfigFile&, const auto&) {
                     EXPECT_TRUE(saved.id.starts_with("acct_")) << saved.id;
                   }});
  // The orders are 3, -2 and 7, so the new one is 8. Compared as unsigned numbers, -2 would be
  // 4294967294 and wrongly count as the largest.
  cases.push_back({"new account goes after the largest signed order",
                   {{make_account("a", 3), ""}, {make_account("b", -2), ""}, {make_account("c", 7), ""}},
                   make_account(""), std::nullopt,
                   [](const Account& saved, const ConfigFile& file, const auto&) {
                     EXPECT_EQ(saved.order, 8);
                     ASSERT_EQ(file.accounts.size(), 4u);
                     EXPECT_EQ(file.accounts[3].account.id, saved.id) << "appended at the end";
                   }});
  // Order 0 means that the caller gave none. The account exists with order 5, so it keeps 5
  // instead of moving behind the others.
  cases.push_back({"order 0 takes the stored order",
                   {{make_account("a", 2), ""}, {make_account("b", 5), ""}}, make_account("b", 0), std::nullopt,
                   [](const Account& saved, const ConfigFile& file, const auto&) {
                     EXPECT_EQ(saved.order, 5);
                     EXPECT_EQ(file.accounts[1].account.order, 5) << "replaced at its position";
                   }});
  // Neither the caller nor the file gives account a an order, so it is treated like a new one: the
  // largest is 4, which makes 5.
  cases.push_back({"stored order 0 too: largest plus one",
                   {{make_account("a", 0), ""}, {make_account("b", 4), ""}}, make_account("a", 0), std::nullopt,
                   [](const Account& saved, const ConfigFile&, const auto&) { EXPECT_EQ(saved.order, 5); }});
  // Adding one to INT32_MAX would overflow a signed number, which is undefined in C++. The order
  // stays at the maximum, and two accounts then share it.
  cases.push_back({"largest order has no successor", {{make_account("a", INT32_MAX), ""}}, make_account(""),
                   std::nullopt,
                   [](const Account& saved, const ConfigFile&, const auto&) { EXPECT_EQ(saved.order, INT32_MAX); }});
  // Orders need not be unique. Account c asks for 4, which a already has, and gets it; the stable
  // sort in load_accounts settles such ties by position in the file.
  cases.push_back({"caller's order stays even when shared",
                   {{make_account("a", 4), ""}, {make_account("b", 1), ""}}, make_account("c", 4), std::nullopt,
                   [](const Account& saved, const ConfigFile&, const auto&) { EXPECT_EQ(saved.order, 4); }});
  {
    Account gmail = make_account("g");
    gmail.provider = Provider::gmail;
    // Kind, host, port and security all differ from the preset, so the check can tell which fields
    // are replaced. What the caller keeps is the user name on each side and the last flag of the
    // incoming record.
    gmail.incoming = Incoming{IncomingKind::pop3, "pop.elsewhere.test", 995, Security::none, "me", false};
    gmail.outgoing = Outgoing{"mail.elsewhere.test", 25, Security::none, "me-out"};
    cases.push_back({"gmail gets its preset servers again", {}, gmail, std::nullopt,
                     [](const Account& saved, const ConfigFile&, const auto&) {
                       const Preset preset = *preset_for_provider(Provider::gmail);
                       EXPECT_EQ(saved.incoming, (Incoming{IncomingKind::imap, preset.imap_host, preset.imap_port,
                                                           Security::tls, "me", false}));
                       EXPECT_EQ(saved.outgoing, (Outgoing{preset.smtp_host, preset.smtp_port,
                                                           preset.smtp_security, "me-out"}));
                     }});
    // Only the provider changes from here on, so the office365 and icloud cases start from the
    // same wrong servers as the gmail one.
    Account office = gmail;
    office.provider = Provider::office365;
    cases.push_back({"office365 gets the Microsoft 365 record", {}, office, std::nullopt,
                     [](const Account& saved, const ConfigFile&, const auto&) {
                       EXPECT_EQ(saved.incoming.host, microsoft365_preset().imap_host);
                       EXPECT_EQ(saved.outgoing.host, microsoft365_preset().smtp_host);
                       EXPECT_EQ(saved.outgoing.port, 587);
                     }});
    Account icloud = gmail;
    icloud.provider = Provider::icloud;
    // The check runs after upsert_cases has returned, so the lambda holds its own copy of icloud;
    // a reference would dangle by then.
    cases.push_back({"icloud keeps whatever servers it is given", {}, icloud, std::nullopt,
                     [icloud](const Account& saved, const ConfigFile&, const auto&) {
                       EXPECT_EQ(saved.incoming, icloud.incoming);
                       EXPECT_EQ(saved.outgoing, icloud.outgoing);
                     }});
  }
  {
    Account guided = make_account("s");
    // The second entry is blank in each text field and is dropped even though it has an id.
    // Numbers are given after that: Invoices is third in the input but second among those kept, so
    // it becomes sit2, and the entry whose id is a single space becomes sit3.
    guided.ai.situations = {{"", "  Travel \t", "", "going away"},
                            {"sit9", " ", "", "\n"},
                            {"", "Invoices", "<p>pay</p>", ""},
                            {" ", "", "", "only text"}};
    cases.push_back({"blank situations dropped, the rest trimmed and numbered", {}, guided, std::nullopt,
                     [](const Account& saved, const ConfigFile& file, const auto&) {
                       const auto& s = saved.ai.situations;
                       ASSERT_EQ(s.size(), 3u);
                       EXPECT_EQ(s[0].id, "sit1");
                       EXPECT_EQ(s[0].title, "Travel");
                       EXPECT_EQ(s[1].id, "sit2");
                       EXPECT_EQ(s[1].title, "Invoices");
                       EXPECT_EQ(s[2].id, "sit3");
                       EXPECT_EQ(s[2].title, "") << "a blank title stays when the text is not blank";
                       EXPECT_EQ(file.accounts[0].account.ai.situations, s);
                     }});
    Account kept = make_account("k");
    // The generated id follows from the position alone. Second stands at position 2 and gets sit2,
    // although First already carries that id, so code that looks a situation up by id can meet
    // two.
    kept.ai.situations = {{"sit2", "First", "", ""}, {"", "Second", "", ""}};
    cases.push_back({"a generated situation id does not avoid existing ones", {}, kept, std::nullopt,
                     [](const Account& saved, const ConfigFile&, const auto&) {
                       EXPECT_EQ(saved.ai.situations[0].id, "sit2");
                       EXPECT_EQ(saved.ai.situations[1].id, "sit2");
                     }});
  }
  // The account record is replaced around enc. If a save without secrets touched it, renaming an
  // account would cost the user the stored password.
  cases.push_back({"without secrets the stored enc stays byte for byte", {{make_account("a", 1), "KEEP-THIS=="}},
                   make_account("a"), std::nullopt,
                   [](const Account&, const ConfigFile& file, const auto&) {
                     EXPECT_EQ(file.accounts[0].enc, "KEEP-THIS==");
                   }});
  // The given account says password while the secrets are for OAuth, and auth_kind stays password:
  // upsert_account takes it from the caller. It is save_account_secrets that sets it from the kind
  // of secrets. The sealed text is compared whole, so the names and order of its keys are fixed
  // too.
  cases.push_back({"secrets are sealed into enc, auth_kind untouched", {{make_account("a", 1), "OLD"}},
                   make_account("a"), Secrets{OAuthSecrets{"refresh", "access", 99, "client", "tenant"}},
                   [](const Account& saved, const ConfigFile& file, const auto&) {
                     EXPECT_EQ(saved.auth_kind, AuthKind::password);
                     EXPECT_NE(file.accounts[0].enc, "OLD");
                     auto plain = unseal(file.accounts[0].enc);
                     ASSERT_TRUE(plain.ok()) << plain.error();
                     EXPECT_EQ(*plain, R"({"kind":"oauth","refresh_token":"refresh","access_token":"access",)"
                                       R"("expires_at":99,"client_id":"client","tenant":"tenant"})");
                   }});
  return cases;
}

TEST_F(AccountStore, UpsertSteps) {
  for (UpsertCase& c : upsert_cases()) {
    SCOPED_TRACE(c.name);
    std::error_code ignored;
    // The cases share one fixture. Without this, accounts left by one case would count towards the
    // largest order in the next.
    fs::remove_all(dir, ignored);
    // An empty list means no file at all, not a file without accounts, so those cases also cover
    // creating the directory.
    if (!c.stored.empty()) store_plain(c.stored);
    auto saved = upsert_account(dir, c.given, c.secrets);
    ASSERT_TRUE(saved.ok()) << saved.error();
    // The file is parsed directly because load_config reads a damaged file as defaults; here a
    // file that cannot be parsed has to fail the test.
    auto file = parse_config_bytes(read_file(accounts_json));
    ASSERT_TRUE(file.ok()) << file.error();
    c.check(*saved, *file, c.stored);
    EXPECT_EQ(find_account(dir, saved->id).value(), *saved);
  }
}

TEST_F(AccountStore, NewSecretsAreSealedAfreshEvenWhenUnchanged) {
  const Secrets secrets = PasswordSecrets{"in", "out"};
  auto first = upsert_account(dir, make_account(""), secrets);
  ASSERT_TRUE(first.ok()) << first.error();
  const std::string enc1 = load_config(dir).accounts[0].enc;
  // Passing back the returned account, with its generated id, replaces the entry instead of adding
  // another. Sealing the same secrets again gives a different text, so comparing enc texts cannot
  // tell whether a password changed.
  ASSERT_TRUE(upsert_account(dir, *first, secrets).ok());
  const std::string enc2 = load_config(dir).accounts[0].enc;
  EXPECT_NE(enc1, enc2);
  auto loaded = load_account_secrets(dir, first->id);
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_EQ(std::get<PasswordSecrets>(*loaded), (PasswordSecrets{"in", "out"}));
}

TEST_F(AccountStore, AccountsListStablySortedByOrder) {
  // Accounts a and c share order 4 and must stay in file order, while -1 comes before 0. The
  // expected list is therefore b, d, a, c.
  store_plain({{make_account("a", 4), ""}, {make_account("b", -1), ""}, {make_account("c", 4), ""},
               {make_account("d", 0), ""}});
  std::vector<std::string> ids;
  for (const Account& a : load_accounts(dir)) ids.push_back(a.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"b", "d", "a", "c"}));
}

TEST_F(AccountStore, SecretsSaveAndLoad) {
  store_plain({{make_account("a", 1), ""}, {make_account("plain", 2), R"({"kind":"password"})"}}, 0);
  // The plain file was written without sealing, so no save has made a key yet. The loads and saves
  // below need one.
  ASSERT_TRUE(ensure_sealing_key(dir).ok());

  // An empty enc means that no credentials were stored. It loads as empty passwords and is not an
  // error.
  auto empty = load_account_secrets(dir, "a");
  ASSERT_TRUE(empty.ok()) << empty.error();
  EXPECT_EQ(std::get<PasswordSecrets>(*empty), PasswordSecrets{});

  auto plain = load_account_secrets(dir, "plain");
  ASSERT_FALSE(plain.ok());
  // Symbol 123 is the opening brace, the first character of the JSON put into enc: the text goes
  // straight to the decoder, which stops at offset 0.
  EXPECT_EQ(plain.error(), "invalid symbol 123, offset 0") << "no plain-text fallback inside enc";

  // Here auth_kind follows the secrets: OAuth turns the account to oauth, and the password saved
  // further down turns it back.
  ASSERT_TRUE(save_account_secrets(dir, "a", OAuthSecrets{"r", "t", 5, "c", "common"}).ok());
  ConfigFile after = load_config(dir);
  EXPECT_EQ(after.version, 0u) << "storing credentials keeps the version as loaded";
  EXPECT_EQ(after.accounts[0].account.auth_kind, AuthKind::oauth);
  EXPECT_EQ(after.accounts[1].enc, R"({"kind":"password"})") << "other accounts untouched";
  auto oauth = load_account_secrets(dir, "a");
  ASSERT_TRUE(oauth.ok()) << oauth.error();
  EXPECT_EQ(std::get<OAuthSecrets>(*oauth).refresh_token, "r");

  ASSERT_TRUE(save_account_secrets(dir, "a", PasswordSecrets{"p", ""}).ok());
  EXPECT_EQ(load_config(dir).accounts[0].account.auth_kind, AuthKind::password);

  auto unknown = save_account_secrets(dir, "nobody", PasswordSecrets{});
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error(), "no account with id nobody");
  EXPECT_FALSE(load_account_secrets(dir, "A").ok()) << "ids match exactly";
}

TEST_F(AccountStore, SettingsSaveKeepsAccountsAndCredentials) {
  store_plain({{make_account("a", 1), "SEALED"}}, 0);
  Settings settings;
  settings.theme = "dark";
  settings.send_interval_mins = 9;
  // Saving settings raises the version from 0 to 1, unlike storing credentials. The enc text is
  // carried over as it stands, inside a file that is now sealed as a whole.
  ASSERT_TRUE(save_settings(dir, settings).ok());
  ConfigFile after = load_config(dir);
  EXPECT_EQ(after.version, 1u);
  EXPECT_EQ(after.settings, settings);
  ASSERT_EQ(after.accounts.size(), 1u);
  EXPECT_EQ(after.accounts[0].enc, "SEALED");
  EXPECT_TRUE(read_file(accounts_json).starts_with("{\n  \"app\": \"tovra-email\"")) << "sealed after the save";
}

TEST_F(AccountStore, DeleteAndReorder) {
  store_plain({{make_account("a", 1), ""}, {make_account("b", 2), ""}, {make_account("c", 3), ""},
               {make_account("b", 9), ""}},
              0);
  // Positions count from 1 and an unknown id uses one up: c gets 1, zzz takes 2 and a gets 3. The
  // second c would be 4 but is ignored. Account b keeps its own 2.
  ASSERT_TRUE(reorder_accounts(dir, {"c", "zzz", "a", "c"}).ok());
  ConfigFile reordered = load_config(dir);
  EXPECT_EQ(reordered.accounts[0].account.order, 3);
  EXPECT_EQ(reordered.accounts[1].account.order, 2) << "not named: keeps its order";
  EXPECT_EQ(reordered.accounts[2].account.order, 1) << "first mention counts";

  ASSERT_TRUE(delete_account(dir, "b").ok());
  ConfigFile after = load_config(dir);
  ASSERT_EQ(after.accounts.size(), 2u) << "every account with that id goes";
  EXPECT_EQ(after.accounts[0].account.id, "a");
  EXPECT_EQ(after.accounts[1].account.id, "c");
  EXPECT_EQ(after.version, 0u);
  // Deleting an id that is not there succeeds, since the wanted state already holds. Storing
  // credentials for an unknown id is an error instead.
  ASSERT_TRUE(delete_account(dir, "not-there").ok());
}

TEST_F(AccountStore, UpdateConfigRefusalWritesNothing) {
  store_plain({{make_account("a", 1), ""}});
  const std::string before = read_file(accounts_json);
  // The callback changes the loaded configuration in memory, and the save follows only if it
  // returns success. Here the accounts are already cleared when it refuses, so the unchanged file
  // shows that the altered copy was thrown away. The refusal text reaches the caller as given.
  Status refused = update_config(dir, [](ConfigFile& config) -> Status {
    config.accounts.clear();
    return fail("changed my mind");
  });
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "changed my mind");
  EXPECT_EQ(read_file(accounts_json), before);
}

TEST_F(AccountStore, DamagedFileIsKeptAsideAndLoggedBeforeASave) {
  const std::string damaged = "{\"version\": 1, \"accounts\": [ this is not json";
  write_file(accounts_json, damaged);
  EXPECT_TRUE(load_accounts(dir).empty()) << "reads still see the defaults";
  EXPECT_TRUE(damaged_files().empty()) << "reading moves nothing";

  // A save must not write defaults over a file it failed to read, since that would destroy
  // accounts someone might still recover. The old bytes move aside first and the new file starts
  // from defaults, which is why one account is found afterwards.
  auto saved = upsert_account(dir, make_account(""), std::nullopt);
  ASSERT_TRUE(saved.ok()) << saved.error();

  auto aside = damaged_files();
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(read_file(aside[0]), damaged) << "the unreadable file is kept byte for byte";
  const std::string log = log_text();
  EXPECT_NE(log.find("Kept an unreadable file aside: " + accounts_json.string() + " is now " + aside[0].string()),
            std::string::npos)
      << log;
  ASSERT_EQ(load_accounts(dir).size(), 1u);

  // The next saves read the new file and keep working.
  ASSERT_TRUE(upsert_account(dir, make_account(""), std::nullopt).ok());
  EXPECT_EQ(load_accounts(dir).size(), 2u);
  EXPECT_EQ(damaged_files().size(), 1u);
}

TEST_F(AccountStore, FileSealedUnderAnotherKeyIsKeptAside) {
  ASSERT_TRUE(upsert_account(dir, make_account("mine"), std::nullopt).ok());
  const std::string sealed = read_file(accounts_json);
  // Thirty-two bytes pass as a key, unlike the short text in the next test, but they do not open
  // the file. The file then counts as unreadable and is kept aside, and the save goes on.
  fs::remove(home.data_dir() / "com.marrowtek.tovramail" / "sealing.key");
  write_file(home.data_dir() / "com.marrowtek.tovramail" / "sealing.key", std::string(32, 'k'));

  ASSERT_TRUE(save_settings(dir, Settings{}).ok());
  auto aside = damaged_files();
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(read_file(aside[0]), sealed);
  EXPECT_TRUE(load_accounts(dir).empty());
}

TEST_F(AccountStore, MissingOrBrokenKeyStopsTheSaveBeforeAnythingMoves) {
  ASSERT_TRUE(upsert_account(dir, make_account("mine"), std::nullopt).ok());
  const std::string sealed = read_file(accounts_json);
  const fs::path key = home.data_dir() / "com.marrowtek.tovramail" / "sealing.key";

  // A sealed file without its key is not treated as damaged: putting the key back would open it
  // again. The save therefore stops, and creating a fresh key would only hide the loss.
  fs::remove(key);
  auto missing = upsert_account(dir, make_account(""), std::nullopt);
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().find("restore the key file"), std::string::npos) << missing.error();
  EXPECT_FALSE(fs::exists(key)) << "no new key replaces the lost one";

  // A key of the wrong length gives a different message, so the user learns that the key file
  // exists but is spoilt.
  write_file(key, "too short");
  auto broken = upsert_account(dir, make_account(""), std::nullopt);
  ASSERT_FALSE(broken.ok());
  EXPECT_NE(broken.error().find("is damaged"), std::string::npos) << broken.error();

  EXPECT_EQ(read_file(accounts_json), sealed);
  EXPECT_TRUE(damaged_files().empty());
}

TEST_F(AccountStore, FailedSaveLeavesTheOldFileWhole) {
  ASSERT_TRUE(upsert_account(dir, make_account("a"), std::nullopt).ok());
  const std::string before = read_file(accounts_json);
  // A directory under the temporary name makes opening it for writing fail, even for root, whom
  // file permissions would not stop. The new content goes to that name first, so accounts.json has
  // not been touched when the error comes.
  fs::create_directory(dir / "accounts.json.tmp");  // the temporary file cannot be written
  auto failed = upsert_account(dir, make_account("b"), std::nullopt);
  ASSERT_FALSE(failed.ok());
  EXPECT_TRUE(failed.error().starts_with("could not write " + (dir / "accounts.json.tmp").string()))
      << failed.error();
  EXPECT_EQ(read_file(accounts_json), before);
}

// Two programs saving accounts at once: every change survives, because each
// load-change-save runs under the file's lock.
TEST_F(AccountStore, TwoProcessesUpsertingConcurrentlyLoseNothing) {
  constexpr int kEach = 200;
  ASSERT_TRUE(save_settings(dir, Settings{}).ok());  // the key exists before the fork
  // Failures are counted and returned because a failed expectation in the child would stay in the
  // child's memory. The tag keeps the ids of the two processes apart, so a lost update shows up as
  // a missing id.
  auto run = [&](const std::string& tag) {
    int failures = 0;
    for (int i = 0; i < kEach; ++i) {
      if (!upsert_account(dir, make_account(tag + std::to_string(i)), std::nullopt)) ++failures;
    }
    return failures;
  };
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // _exit skips destructors and exit handlers. The child holds a copy of the fixture and must not
  // clean up the directory that the parent is still using, nor go on to run further tests.
  if (child == 0) ::_exit(run("child-") == 0 ? 0 : 1);
  // The parent saves while the child is running; waiting for the child first would remove the
  // overlap this test needs.
  const int parent_failures = run("parent-");
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(parent_failures, 0);

  std::set<std::string> ids;
  for (const Account& a : load_accounts(dir)) ids.insert(a.id);
  // Two processes with 200 accounts each make 400 different ids. Without the lock, both could load
  // the same list and the later save would drop the other's account.
  EXPECT_EQ(ids.size(), static_cast<std::size_t>(2 * kEach));
  EXPECT_TRUE(ids.contains("child-0") && ids.contains("child-199") && ids.contains("parent-199"));
}

}  // namespace
}  // namespace tovra
