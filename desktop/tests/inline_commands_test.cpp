// The inline commands through the dispatcher: the account guess, the account
// list, the accounts file path, the OAuth console pages, the splash hand-over
// and link opening.

#include <gtest/gtest.h>

#include "commands/account_guess.hpp"
#include "desktop_fixture.hpp"
#include "engine/sync/sync_fixture.hpp"
#include "splash.hpp"
#include "store/account_store.hpp"
#include "store/presets.hpp"

namespace tovra::desktop::test {
namespace {

// One row of the table: the arguments sent to guess_account and what the answer must hold. The
// name ends up in the test's name, so it must be unique in the table and made of letters and
// digits only, as GoogleTest demands.
struct GuessCase {
  std::string name;
  json::Value args;
  std::string provider;
  // Both server strings are compared with text joined from the answer's separate fields, so the
  // spacing and the colon must match exactly.
  std::string incoming;  // "kind host:port security"
  std::string outgoing;  // "host:port security"
  std::string note;
  bool prefers_oauth;
};

// Takes the expected note from the preset itself, so rewording a preset's help text does not break
// the table. The result is dereferenced unchecked: pass only a provider that has a preset.
std::string preset_note(Provider provider) { return preset_for_provider(provider)->help; }

std::vector<GuessCase> guess_cases() {
  const std::string gmail_note = preset_note(Provider::gmail);
  return {
      {"UnknownDomain", {{"email", "ann@Example.ORG"}}, "other", "imap imap.example.org:993 tls",
       "smtp.example.org:587 starttls", std::string(kGuessedNamesNote), false},
      {"UnknownDomainPop3", {{"email", "ann@Example.ORG"}, {"kind", "pop3"}}, "other",
       "pop3 pop.example.org:995 tls", "smtp.example.org:587 starttls", std::string(kPop3Note), false},
      // The address is trimmed once, for the domain too.
      {"BlanksAroundPop3", {{"email", "  ann@Example.ORG \t"}, {"kind", "pop3"}}, "other",
       "pop3 pop.example.org:995 tls", "smtp.example.org:587 starttls", std::string(kPop3Note), false},
      {"UpperCasePop3ChangesNothing", {{"email", "ann@example.org"}, {"kind", "POP3"}}, "other",
       "imap imap.example.org:993 tls", "smtp.example.org:587 starttls", std::string(kGuessedNamesNote), false},
      {"OtherKindsChangeNothing", {{"email", "ann@example.org"}, {"kind", "google"}}, "other",
       "imap imap.example.org:993 tls", "smtp.example.org:587 starttls", std::string(kGuessedNamesNote), false},
      {"DomainOfAPreset", {{"email", " bob@GMAIL.com "}}, "gmail", "imap imap.gmail.com:993 tls",
       "smtp.gmail.com:587 starttls", gmail_note, true},
      {"ProviderChosen", {{"email", "bob@company.test"}, {"provider", "gmail"}}, "gmail",
       "imap imap.gmail.com:993 tls", "smtp.gmail.com:587 starttls", gmail_note, true},
      // POP3 with a provider: its own POP3 host, never the preset's IMAP host.
      {"ProviderPop3", {{"email", "bob@company.test"}, {"provider", "gmail"}, {"kind", "pop3"}}, "gmail",
       "pop3 pop.gmail.com:995 tls", "smtp.gmail.com:587 starttls", std::string(kPop3Note), true},
      {"Microsoft365Pop3", {{"email", "bob@corp.test"}, {"provider", "office365"}, {"kind", "pop3"}}, "office365",
       "pop3 outlook.office365.com:995 tls", "smtp.office365.com:587 starttls", std::string(kPop3Note), true},
      // A provider without POP3 of its own: the guessed name for the domain.
      {"ProviderWithoutPop3", {{"email", "cy@me.com"}, {"kind", "pop3"}}, "icloud", "pop3 pop.me.com:995 tls",
       "smtp.mail.me.com:587 starttls", std::string(kPop3Note), false},
      {"Microsoft365", {{"email", "bob@corp.test"}, {"provider", "office365"}}, "office365",
       "imap outlook.office365.com:993 tls", "smtp.office365.com:587 starttls", preset_note(Provider::office365),
       true},
      // A provider name in another case, or unknown, counts as none.
      {"ProviderInAnotherCase", {{"email", "bob@outlook.com"}, {"provider", "Office365"}}, "outlook",
       "imap outlook.office365.com:993 tls", "smtp-mail.outlook.com:587 starttls", preset_note(Provider::outlook),
       true},
      {"UnknownProviderNull", {{"email", "d@yahoo.com"}, {"provider", "aol"}, {"kind", nullptr}}, "yahoo",
       "imap imap.mail.yahoo.com:993 tls", "smtp.mail.yahoo.com:465 tls", preset_note(Provider::yahoo), false},
      {"NoAtSign", {{"email", "Example.NET"}}, "other", "imap imap.example.net:993 tls",
       "smtp.example.net:587 starttls", std::string(kGuessedNamesNote), false},
  };
}

// Joins the row parameter to the usual desktop fixture, so every row runs against a fixture of its
// own.
class GuessAccountTest : public DesktopTest, public ::testing::WithParamInterface<GuessCase> {};

TEST_P(GuessAccountTest, Proposes) {
  const GuessCase& c = GetParam();
  Answer answer = call("guess_account", c.args);
  // Stops here on a refusal, whose value is a plain sentence and has no fields to look up below.
  ASSERT_TRUE(answer.ok) << answer.value;
  const json::Value& account = answer.value["account"];
  EXPECT_EQ(account["provider"], c.provider);
  const json::Value& in = account["incoming"];
  // The port is a JSON number, so dump() gives bare digits; a port sent as a string would keep its
  // quotes and fail the match. A Gmail row joins to "imap imap.gmail.com:993 tls".
  EXPECT_EQ(in["kind"].get<std::string>() + " " + in["host"].get<std::string>() + ":" + in["port"].dump() + " " +
                in["security"].get<std::string>(),
            c.incoming);
  const json::Value& out = account["outgoing"];
  EXPECT_EQ(out["host"].get<std::string>() + ":" + out["port"].dump() + " " + out["security"].get<std::string>(),
            c.outgoing);
  EXPECT_EQ(answer.value["note"], c.note);
  EXPECT_EQ(answer.value["prefers_oauth"], c.prefers_oauth);
}

// Names each test after its row, so a failure reads Table/GuessAccountTest.Proposes/NoAtSign
// instead of ending in an index.
INSTANTIATE_TEST_SUITE_P(Table, GuessAccountTest, ::testing::ValuesIn(guess_cases()),
                         [](const ::testing::TestParamInfo<GuessCase>& row) { return row.param.name; });

class InlineCommandsTest : public DesktopTest {};

TEST_F(InlineCommandsTest, TheGuessHasItsKeysInOrderAndThePalette) {
  Answer answer = call("guess_account", {{"email", "ann@example.org"}});
  ASSERT_TRUE(answer.ok);
  std::vector<std::string> keys;
  // Walks the keys in the order the answer holds them. The expected order is not alphabetical,
  // where palette would come before prefers_oauth, so a JSON type that sorts its keys would fail
  // here.
  for (auto& [key, value] : answer.value.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"account", "note", "prefers_oauth", "palette"}));
  EXPECT_EQ(answer.value["palette"], json::Value::parse(R"(["#0ea5e9","#6366f1","#10b981","#f59e0b","#ef4444",
                                                           "#ec4899","#14b8a6","#8b5cf6"])"));
  // The palette's first colour and the default account colour are defined to agree; changing one
  // means changing the other.
  EXPECT_EQ(answer.value["palette"][0], default_account_color());
  // The same 18 account fields come first in each list_accounts row, which adds two more. A new
  // account field changes this count and the positions checked in the list test.
  EXPECT_EQ(answer.value["account"].size(), 18u);
  EXPECT_EQ(answer.value["account"]["email"], "ann@example.org");
  // A value of the wrong type is refused with the argument and the command named, not converted to
  // text.
  EXPECT_EQ(call("guess_account", {{"email", 5}}),
            error("invalid args `email` for command `guess_account`: invalid type: integer `5`, expected a string"));
}

TEST_F(InlineCommandsTest, ListAccountsAddsSummaryAndSignatureInStoredOrder) {
  EXPECT_EQ(call("list_accounts"), ok(json::Value::array()));

  // Saved first but with order 2, while the second account has order 1: the expected list starts
  // with the second, so it follows the order field and not the sequence of saving.
  Account pop = sync_testing::imap_account("pop@example.test", 995, Security::tls);
  pop.name = "Pop";
  pop.incoming.kind = IncomingKind::pop3;
  pop.incoming.host = "pop.example.test";
  pop.order = 2;
  // Both texts hold only blanks, which counts as having no signature. The three flags are the same
  // in the other account, so the texts alone make the difference.
  pop.signature = Signature{"  ", "\n", true, true, true};
  pop = save(pop);
  Account oauth = sync_testing::imap_account("o@example.test", 993, Security::tls);
  oauth.name = "OAuth";
  oauth.incoming.host = "imap.example.test";
  oauth.auth_kind = AuthKind::oauth;
  oauth.order = 1;
  // One text with something in it is enough for has_signature, even though the other is empty.
  oauth.signature = Signature{"", "Cheers", true, true, true};
  oauth = save(oauth, OAuthSecrets{"rt", "at", 0, "client", ""});

  Answer answer = call("list_accounts");
  ASSERT_TRUE(answer.ok) << answer.value;
  ASSERT_EQ(answer.value.size(), 2u);
  struct Row {
    std::string name, summary;
    bool has_signature;
  };
  const std::vector<Row> expected = {{"OAuth", "IMAP \u00b7 imap.example.test:993 \u00b7 OAuth", true},
                                     {"Pop", "POP3 \u00b7 pop.example.test:995 \u00b7 password", false}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const json::Value& row = answer.value[i];
    EXPECT_EQ(row["name"], expected[i].name);
    EXPECT_EQ(row["summary"], expected[i].summary);
    EXPECT_EQ(row["has_signature"], expected[i].has_signature);
    std::vector<std::string> keys;
    for (auto& [key, value] : row.items()) keys.push_back(key);
    // Must stop the test on a mismatch, as the fixed positions below would otherwise read past the
    // end of the vector.
    ASSERT_EQ(keys.size(), 20u);
    EXPECT_EQ(keys.front(), "id");
    EXPECT_EQ(keys[17], "order");
    EXPECT_EQ(keys[18], "summary");
    EXPECT_EQ(keys[19], "has_signature");
    // This key must stay out of the rows handed to the pages, also for the account saved with
    // OAuth secrets.
    EXPECT_FALSE(row.contains("enc"));
  }
}

// Content that does not parse gives a successful, empty list and no error.
TEST_F(InlineCommandsTest, AnUnreadableAccountsFileListsNothing) {
  tovra::testing::write_file(config_dir() / "accounts.json", "{not json");
  EXPECT_EQ(call("list_accounts"), ok(json::Value::array()));
}

TEST_F(InlineCommandsTest, AccountsConfigPath) {
  EXPECT_EQ(call("accounts_config_path"), ok((config_dir() / "accounts.json").string()));
}

TEST_F(InlineCommandsTest, OAuthConsolePages) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"microsoft", "https://entra.microsoft.com/#view/Microsoft_AAD_RegisteredApps"},
      {"google", "https://console.cloud.google.com/apis/credentials"},
      {"Microsoft", ""},
      {"yahoo", ""},
      {"", ""}};
  // The vendor is matched exactly, so "Microsoft" finds no page. An unknown or empty vendor is
  // still a success with an empty string; only a missing argument is an error, as checked next.
  for (const auto& [vendor, page] : cases) EXPECT_EQ(call("oauth_console", {{"vendor", vendor}}), ok(page)) << vendor;
  EXPECT_EQ(call("oauth_console"),
            error("invalid args `vendor` for command `oauth_console`: command oauth_console missing required key vendor"));
}

TEST_F(InlineCommandsTest, OpenExternalOpensWebAndMailLinksOnly) {
  const std::string refused = "that link isn't a web or email address";
  const std::vector<std::pair<std::string, Answer>> cases = {
      {"  https://example.com/a?b=c \n", ok(nullptr)},
      {"http://", ok(nullptr)},
      {"mailto:ann@example.com", ok(nullptr)},
      {"HTTPS://example.com", error(refused)},
      {"ftp://example.com", error(refused)},
      {"file:///etc/passwd", error(refused)},
      {"tel:+44 20 7946 0000", ok(nullptr)},
      {"javascript:alert(1)", error(refused)},
      {"example.com", error(refused)},
      {"", error(refused)}};
  for (const auto& [url, answer] : cases) EXPECT_EQ(call("open_external", {{"url", url}}), answer) << url;
  // The whole list is compared, which shows that the refused links never reached the shell and
  // that the first one arrived without its blanks.
  EXPECT_EQ(shell_.opened_urls(),
            (std::vector<std::string>{"https://example.com/a?b=c", "http://", "mailto:ann@example.com",
                                      "tel:+44 20 7946 0000"}));
}

TEST_F(InlineCommandsTest, FrontendReadyRevealsTheMainWindowAndTheFallbackChangesNothing) {
  ASSERT_TRUE(shell_.windows().at("splashscreen").visible);
  ASSERT_FALSE(shell_.windows().at("main").visible);

  EXPECT_EQ(call("frontend_ready"), ok(nullptr));
  // A copy of the windows as they are now; it does not follow later changes, so it is taken again
  // after the fallback.
  auto windows = shell_.windows();
  EXPECT_FALSE(windows.contains("splashscreen"));
  EXPECT_TRUE(windows.at("main").visible);
  EXPECT_EQ(windows.at("main").focus_count, 1);

  int waited = 0;
  // The wait is handed in as a callback, so the test takes no real time. It runs even though the
  // splash window is already gone, and the reveal after it must then cope with a missing window.
  splash_fallback(shell_, [&] { ++waited; });
  EXPECT_EQ(waited, 1);
  windows = shell_.windows();
  EXPECT_FALSE(windows.contains("splashscreen"));
  EXPECT_TRUE(windows.at("main").visible);
  EXPECT_EQ(call("frontend_ready"), ok(nullptr));
}

// Uses a shell of its own and no frontend_ready call, leaving the fallback as the only thing that
// can reveal the main window.
TEST(SplashFallback, RevealsTheMainWindowAfterItsWaitWhenTheFrontEndNeverCalls) {
  testing::FakeShell shell;
  bool waited = false;
  splash_fallback(shell, [&] {
    // Checked from inside the wait: the splash window must still be there at this point, which
    // proves that the reveal comes after the wait and not before it.
    EXPECT_TRUE(shell.windows().contains("splashscreen"));
    waited = true;
  });
  EXPECT_TRUE(waited);
  EXPECT_FALSE(shell.windows().contains("splashscreen"));
  EXPECT_TRUE(shell.windows().at("main").visible);
}

}  // namespace
}  // namespace tovra::desktop::test
