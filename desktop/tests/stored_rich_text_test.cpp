// An account's rich texts (signature, automatic reply, guidance and its
// situations) through the commands that save, import and hand them to the
// page: whatever a settings file or an older program wrote, what is stored
// and what the page receives has been through the message policy.

#include <gtest/gtest.h>

#include "desktop_fixture.hpp"
#include "engine/sync/sync_fixture.hpp"
#include "message/richtext/rich_texts.hpp"
#include "sanitize/sanitize_html.hpp"
#include "store/account_store.hpp"
#include "store/config_file.hpp"
#include "store/records_json.hpp"
#include "support/temp_dir.hpp"

namespace tovra::desktop::test {
namespace {

namespace fs = std::filesystem;
using tovra::testing::read_file;

// One string goes into every HTML field, so a single comparison covers several rules at once. Set
// against kKept, it shows what goes (the style sheet, the refresh, the base address, the form with
// its button, the frame and the `position:fixed` declaration) and what stays (the div with its
// other declarations, the bold text and the image).
const std::string kHostile =
    "<style>#sidebar{background:rgb(255,0,255)!important}</style><meta http-equiv=\"refresh\" content=\"0;url=/x\">"
    "<base href=\"https://away.test/\"><form><button>Go</button></form><iframe src=\"https://away.test/\"></iframe>"
    "<div style=\"position:fixed;top:0;left:0\"><b>Ann</b></div><img src=\"http://127.0.0.1:9/t.gif\">";
// As kept: nothing that acts on the page, the remote image's address kept.
const std::string kKept = "<div style=\"top:0;left:0\"><b>Ann</b></div><img src=\"http://127.0.0.1:9/t.gif\">";
// As the page receives it without remote images allowed.
const std::string kShown = "<div style=\"top:0;left:0\"><b>Ann</b></div><img data-remote-src=\"http://127.0.0.1:9/t.gif\">";

// Fills all four rich texts with the same markup, the situation's included, so that rich_texts
// gives four strings to hold against kAllKept or kAllShown. A second situation here would break
// those comparisons and the count of 101 in oversized_cases.
Account hostile_account(const std::string& email) {
  Account account = sync_testing::imap_account(email, 993, Security::tls);
  account.name = "Ann";
  account.signature = Signature{kHostile, "Ann", true, true, true};
  account.auto_reply.body_html = kHostile;
  account.ai.html = kHostile;
  account.ai.situations = {Situation{"", "Pricing", kHostile, "Send prices"}};
  return account;
}

// The order is signature, automatic reply, guidance, then each situation; the overload for JSON
// keeps the same order, so a mismatch at an index means the same field in both.
std::vector<std::string> rich_texts(const Account& account) {
  std::vector<std::string> texts = {account.signature.html, account.auto_reply.body_html, account.ai.html};
  for (const Situation& situation : account.ai.situations) texts.push_back(situation.html);
  return texts;
}

// Reads the account as a command answers it, by its JSON keys, where the other overload reads the
// stored record.
std::vector<std::string> rich_texts(const json::Value& account) {
  std::vector<std::string> texts = {account["signature"]["html"], account["auto_reply"]["body_html"],
                                    account["ai"]["html"]};
  for (const json::Value& situation : account["ai"]["situations"]) texts.push_back(situation["html"]);
  return texts;
}

// Four copies, one for each rich text hostile_account fills. They copy kKept and kShown during
// start-up, so they have to stay below them in this file.
const std::vector<std::string> kAllKept(4, kKept);
const std::vector<std::string> kAllShown(4, kShown);

// One more byte than a rich text may hold: bold letters as a paste makes them.
const std::string kOversized = "<b>" + std::string(kRichTextLimit - 7 + 1, 'a') + "</b>";

// The size is written out and not worked out from kRichTextLimit, so changing that limit means
// changing this sentence too.
std::string refusal(const std::string& field) { return field + " is larger than the 256 KiB it may hold"; }

// The account with one of its rich texts (or a plain twin) oversized, or its
// guidance with more situations than it may hold, and the sentence that
// names what was refused.
struct OversizedCase {
  // Printed when a check fails, to tell which case of the loop it was.
  const char* name;
  // A plain function pointer, so the lambdas below can capture nothing; what they need, such as
  // kOversized, has to live at namespace scope.
  void (*fill)(Account&);
  // The bare sentence, as save_account answers it; an import puts "could not import", the path and
  // a colon before it and "; nothing was imported" after it.
  std::string refused;
};

// Adds to the situations already there and replaces none: on a hostile_account, a count of 100
// ends with 101.
void add_situations(Account& account, std::size_t count, std::size_t bytes) {
  for (std::size_t i = 0; i < count; ++i) {
    account.ai.situations.push_back(Situation{"", "Case " + std::to_string(i), std::string(bytes, 'a'), ""});
  }
}

// Each case goes over one limit only, so the sentence expected is the only one that fits. The many
// situations hold one byte each. The five large ones each take a fifth of the joint limit plus one
// byte: at 1 MiB that is 209716 bytes, below the 256 KiB for one text, yet 1048580 together, 4
// over the limit even before the account's own situation is added.
const std::vector<OversizedCase>& oversized_cases() {
  static const std::vector<OversizedCase> cases = {
      {"signature", [](Account& a) { a.signature.html = kOversized; }, refusal("the signature of large@example.test")},
      {"the signature's plain twin", [](Account& a) { a.signature.text = kOversized; },
       refusal("the signature of large@example.test")},
      {"automatic reply", [](Account& a) { a.auto_reply.body_html = kOversized; },
       refusal("the automatic reply of large@example.test")},
      {"guidance", [](Account& a) { a.ai.html = kOversized; }, refusal("the guidance of large@example.test")},
      {"situation",
       [](Account& a) { a.ai.situations.push_back(Situation{"", "Refunds", kOversized, "Refund"}); },
       refusal("the situation \"Refunds\" of the guidance of large@example.test")},
      {"too many situations", [](Account& a) { add_situations(a, kSituationLimit, 1); },  // and its own one
       "the guidance of large@example.test has 101 situations, more than the 100 it may hold"},
      {"situations too large together", [](Account& a) { add_situations(a, 5, kSituationsSizeLimit / 5 + 1); },
       "the situations of the guidance of large@example.test are together larger than the 1 MiB they may hold"},
  };
  return cases;
}

// Tests compare the commands' answers, which are what the page receives, with what load_accounts
// reads back from the configuration folder, because the two differ while remote images are not
// allowed.
class StoredRichTextTest : public DesktopTest {
 protected:
  // Tests read this file's bytes, or check that it does not exist, to show that a refused command
  // wrote nothing.
  fs::path accounts_file() const { return config_dir() / kAccountsFileName; }

  // Loads the settings before changing the one flag, so the others keep their values. From here on
  // the commands answer with the image's real address, kKept in place of kShown.
  void allow_remote_images() {
    Settings settings = load_settings(config_dir());
    settings.load_remote_images = true;
    ASSERT_TRUE(save_settings(config_dir(), settings).ok());
  }
};

TEST_F(StoredRichTextTest, AnImportedFileIsStoredClean) {
  ConfigFile file;
  file.accounts = {StoredAccount{hostile_account("ann@example.test"), ""}};
  const fs::path path = home_.root() / "hostile.json";
  ASSERT_TRUE(write_config_file(config_dir(), path, file).ok());
  ASSERT_TRUE(call("import_settings", {{"path", path.string()}}).ok);
  const std::vector<Account> accounts = load_accounts(config_dir());
  ASSERT_EQ(accounts.size(), 1u);
  // Read from the store and not from an answer: load_accounts returns markup as it was written, so
  // the cleaning seen here was done by the import.
  EXPECT_EQ(rich_texts(accounts[0]), kAllKept);
  EXPECT_EQ(accounts[0].ai.situations[0].text, "Send prices");
}

TEST_F(StoredRichTextTest, SavingStoresCleanAndAnswersWhatThePageMayShow) {
  Answer saved = call("save_account", {{"account", serialize_account(hostile_account("ann@example.test"))}});
  ASSERT_TRUE(saved.ok) << saved.value.dump();
  // The answer and the store differ on purpose. The page gets the image's address set aside in
  // `data-remote-src`, while the store keeps it in `src`, so that allowing remote images later can
  // still show it.
  EXPECT_EQ(rich_texts(saved.value), kAllShown);
  const Account stored = load_accounts(config_dir()).at(0);
  EXPECT_EQ(rich_texts(stored), kAllKept);

  allow_remote_images();
  Answer signature = call("save_signature", {{"accountId", stored.id},
                                              {"signature", serialize_signature(Signature{kHostile, "", true, true, true})}});
  ASSERT_TRUE(signature.ok) << signature.value.dump();
  EXPECT_EQ(signature.value["signature"]["html"], kKept);
  EXPECT_EQ(load_accounts(config_dir()).at(0).signature.html, kKept);
}

// Markup that makes the HTML parser abort, in an imported settings file or a
// saved signature, is kept as its text under the line, and the program goes on.
TEST_F(StoredRichTextTest, MarkupThatEndsTheParserIsKeptAsItsText) {
  const std::string cells = "<p>Ann</p><table><svg><td><foreignObject><select></table>";
  // The paragraph leaves "Ann" and a line break, and the unfinished table adds no text of its own.
  const std::string kept = std::string(kTooComplexLine) + "<div class=\"mail-plain\">Ann\n</div>";
  Account account = sync_testing::imap_account("ann@example.test", 993, Security::tls);
  account.signature = Signature{cells, "Ann", true, true, true};
  account.auto_reply.body_html = cells;
  ConfigFile file;
  file.accounts = {StoredAccount{account, ""}};
  const fs::path path = home_.root() / "cells.json";
  ASSERT_TRUE(write_config_file(config_dir(), path, file).ok());
  Answer imported = call("import_settings", {{"path", path.string()}});
  ASSERT_TRUE(imported.ok) << imported.value.dump();
  const Account stored = load_accounts(config_dir()).at(0);
  EXPECT_EQ(stored.signature.html, kept);
  EXPECT_EQ(stored.auto_reply.body_html, kept);

  Answer signature = call("save_signature", {{"accountId", stored.id},
                                              {"signature", serialize_signature(Signature{cells, "", true, true, true})}});
  ASSERT_TRUE(signature.ok) << signature.value.dump();
  EXPECT_EQ(signature.value["signature"]["html"], kept);
  // The preview starts from the text just stored and must return it unchanged, without putting the
  // line in front a second time.
  EXPECT_EQ(call("signature_preview", {{"accountId", stored.id}, {"isReply", false}}).value["html"], kept);
}

// accounts.json written by an older program, or by hand, without cleaning.
TEST_F(StoredRichTextTest, AFileWrittenEarlierReachesThePageClean) {
  const Account written = save(hostile_account("ann@example.test"));
  // Makes sure the hostile markup really is in the file: the fixture's save goes past the message
  // policy, so the cleaning checked below can only come from the commands that answer the page.
  ASSERT_EQ(load_accounts(config_dir()).at(0).signature.html, kHostile);

  Answer listed = call("list_accounts");
  ASSERT_TRUE(listed.ok);
  EXPECT_EQ(rich_texts(listed.value.at(0)), kAllShown);
  Answer preview = call("signature_preview", {{"accountId", written.id}, {"isReply", false}});
  ASSERT_TRUE(preview.ok);
  EXPECT_EQ(preview.value["html"], kShown);

  allow_remote_images();
  // Nothing was saved again in between; only the setting changed, so the form the page gets is
  // decided at each call.
  EXPECT_EQ(rich_texts(call("list_accounts").value.at(0)), kAllKept);
  EXPECT_EQ(call("signature_preview", {{"accountId", written.id}, {"isReply", false}}).value["html"], kKept);
}

// A settings file with one oversized rich text is refused whole, naming the
// field: neither the accounts before it nor the settings go in. A text of
// exactly the limit goes in.
TEST_F(StoredRichTextTest, AnImportWithARichTextLargerThanAPersonWritesChangesNothing) {
  // An account already in place gives the file bytes to compare after each refusal.
  save(hostile_account("here@example.test"));
  const std::string bytes_before = read_file(accounts_file());
  for (const OversizedCase& c : oversized_cases()) {
    ConfigFile file;
    file.settings.theme = "dark";
    Account large = hostile_account("large@example.test");
    c.fill(large);
    // The oversized account comes second, so an import that stored accounts one by one would
    // already have written the first when it met the refusal.
    file.accounts = {StoredAccount{hostile_account("first@example.test"), ""}, StoredAccount{large, ""}};
    const fs::path path = home_.root() / "large.json";
    ASSERT_TRUE(write_config_file(config_dir(), path, file).ok());
    EXPECT_EQ(call("import_settings", {{"path", path.string()}, {"replaceSettings", true}}),
              error("could not import " + path.string() + ": " + c.refused + "; nothing was imported"))
        << c.name;
    EXPECT_EQ(read_file(accounts_file()), bytes_before) << c.name;
  }

  ConfigFile file;
  Account at_limit = hostile_account("limit@example.test");
  // The 7 is the length of the two bold tags, 3 and 4 characters, so the whole text is exactly
  // kRichTextLimit bytes long; kOversized is the same text with one letter more.
  at_limit.signature.html = "<b>" + std::string(kRichTextLimit - 7, 'a') + "</b>";
  file.accounts = {StoredAccount{at_limit, ""}};
  const fs::path path = home_.root() / "limit.json";
  ASSERT_TRUE(write_config_file(config_dir(), path, file).ok());
  Answer imported = call("import_settings", {{"path", path.string()}});
  ASSERT_TRUE(imported.ok) << imported.value.dump();
  // The account saved at the start and the one just imported; no account from the refused files is
  // among them.
  EXPECT_EQ(load_accounts(config_dir()).size(), 2u);
}

TEST_F(StoredRichTextTest, SavingARichTextLargerThanAPersonWritesIsRefusedNamingIt) {
  for (const OversizedCase& c : oversized_cases()) {
    Account large = hostile_account("large@example.test");
    c.fill(large);
    EXPECT_EQ(call("save_account", {{"account", serialize_account(large)}}), error(c.refused))
        << c.name;
  }
  // Has to come before the save below, which creates the file: until then only refused saves have
  // run, and none may leave a file behind.
  EXPECT_FALSE(fs::exists(accounts_file()));

  const Account stored = save(hostile_account("ann@example.test"));
  const std::string bytes_before = read_file(accounts_file());
  // The first pass makes the HTML too large and the second its plain twin, each beside a short
  // partner, so both are shown to be measured.
  for (const bool twin : {false, true}) {
    Signature signature{twin ? "<b>Ann</b>" : kOversized, twin ? kOversized : "Ann", true, true, true};
    // This command names only "the signature", without the account's address that save_account
    // puts in its sentence.
    EXPECT_EQ(call("save_signature", {{"accountId", stored.id}, {"signature", serialize_signature(signature)}}),
              error(refusal("the signature")))
        << (twin ? "its plain twin" : "its HTML");
  }
  EXPECT_EQ(read_file(accounts_file()), bytes_before);
}

}  // namespace
}  // namespace tovra::desktop::test
