// The folder list started with the program: which account it is for, and
// the page's first list_folders for that account taking it, once, against
// Dovecot.

#include <gtest/gtest.h>

#include "early_folders.hpp"
#include "mailbox_fixture.hpp"
#include "store/records_json.hpp"

namespace tovra::desktop::test {
namespace {

Account account_named(const std::string& id, IncomingKind kind, bool paused) {
  Account account;
  account.id = id;
  account.incoming.kind = kind;
  account.paused = paused;
  return account;
}

// The page opens on the account the program decides; its folders are listed
// early only when they come from a server.
TEST(AccountOpenedFirst, IsTheFirstAccountUnlessThePageOpensOnTheUnifiedInbox) {
  const Account imap = account_named("a", IncomingKind::imap, false);
  const Account other = account_named("b", IncomingKind::imap, false);
  struct Case {
    const char* name;
    std::vector<Account> accounts;
    bool start_unified;
    std::optional<std::string> opened;
    std::optional<std::string> listed_early;
  };
  const Case cases[] = {
      {"no accounts", {}, false, std::nullopt, std::nullopt},
      {"one account, unified setting on", {imap}, true, "a", "a"},
      {"two accounts, unified inbox", {imap, other}, true, std::nullopt, std::nullopt},
      {"two accounts, unified setting off", {imap, other}, false, "a", "a"},
      {"paused first account", {account_named("p", IncomingKind::imap, true), other}, false, "p", std::nullopt},
      {"POP3 first account", {account_named("q", IncomingKind::pop3, false), other}, false, "q", std::nullopt},
  };
  const auto id_of = [](const std::optional<Account>& account) {
    return account ? std::optional<std::string>(account->id) : std::nullopt;
  };
  for (const Case& c : cases) {
    Settings settings;
    settings.start_unified = c.start_unified;
    EXPECT_EQ(id_of(account_opened_first(c.accounts, settings)), c.opened) << c.name;
    EXPECT_EQ(id_of(account_listed_early(c.accounts, settings)), c.listed_early) << c.name;
  }
}

class EarlyFoldersTest : public MailboxTest {
 protected:
  void start_early_folders() {
    if (std::optional<Account> first = claim_early_folders(app_, config_dir())) {
      list_early_folders(app_, app_.state.get(), std::move(*first));
    }
  }

  // The program starts while the stored password is wrong; its listing has
  // ended, refused, before the test goes on.
  void start_with_wrong_password() {
    (void)sync_testing::save_account(config_dir(), account_, "not the password");
    start_early_folders();
    app_.background.wait_idle();
  }

  std::vector<std::string> paths(const Answer& answer) {
    std::vector<std::string> out;
    for (const json::Value& folder : answer.value) out.push_back(folder["path"].get<std::string>());
    return out;
  }
  bool lists(const Answer& answer, const std::string& path) {
    const std::vector<std::string> found = paths(answer);
    return std::find(found.begin(), found.end(), path) != found.end();
  }
};

// A folder made after the early listing shows only once the page asks again:
// the first call took the listing, and only that account's first call.
TEST_F(EarlyFoldersTest, TheFirstCallForTheAccountTakesTheEarlyListingOnce) {
  Settings settings;
  settings.start_unified = false;
  ASSERT_TRUE(save_settings(config_dir(), settings).ok());
  const Account second = second_imap_account("Second");
  start_early_folders();
  app_.background.wait_idle();
  sync_testing::dovecot().create_folder(user_, "Later");
  sync_testing::dovecot().create_folder(other_user_, "Later");
  imap::forget_session(state(), account_.id);

  Answer other = call("list_folders", {{"accountId", second.id}});
  ASSERT_TRUE(other.ok) << other.value;
  EXPECT_TRUE(lists(other, "Later")) << "another account's call asks its server";

  Answer first = call("list_folders", {{"accountId", account_.id}});
  ASSERT_TRUE(first.ok) << first.value;
  EXPECT_FALSE(lists(first, "Later")) << "the listing made at start";
  EXPECT_TRUE(lists(first, "INBOX"));
  EXPECT_EQ(call("cached_folders", {{"accountId", account_.id}}), first) << "kept as a listing of the server";

  // A folder made beside Dovecot shows in a session of its own.
  imap::forget_session(state(), account_.id);
  Answer again = call("list_folders", {{"accountId", account_.id}});
  ASSERT_TRUE(again.ok) << again.value;
  EXPECT_TRUE(lists(again, "Later"));
}

// The page asks which account to open on and gets the one listed early, or
// null for the unified inbox.
TEST_F(EarlyFoldersTest, ThePageOpensOnTheAccountTheProgramListedEarly) {
  Settings settings;
  settings.start_unified = false;
  ASSERT_TRUE(save_settings(config_dir(), settings).ok());
  second_imap_account("Second");
  EXPECT_EQ(call("opening_account"), ok(json::Value(account_.id)));

  settings.start_unified = true;
  ASSERT_TRUE(save_settings(config_dir(), settings).ok());
  EXPECT_EQ(call("opening_account"), ok(json::Value(nullptr)));
  start_early_folders();
  EXPECT_FALSE(app_.early_folders.take(account_.id)) << "no listing for the unified inbox";
}

// A server that could not be reached at start is the first call's answer, as
// it would have been; the next call asks again.
TEST_F(EarlyFoldersTest, AFailedEarlyListingIsTheFirstAnswerOnly) {
  Account away = account_;
  away.incoming.port = kNobodyListens;
  store(away);
  start_early_folders();
  store(account_);

  Answer refused = call("list_folders", {{"accountId", account_.id}});
  ASSERT_FALSE(refused.ok);
  EXPECT_EQ(refused.value.get<std::string>().rfind("could not reach localhost:1", 0), 0u) << refused.value;
  Answer listed = call("list_folders", {{"accountId", account_.id}});
  ASSERT_TRUE(listed.ok) << listed.value;
  EXPECT_TRUE(lists(listed, "INBOX"));
}

// The listing made at start with a wrong password is not the answer once the
// account was saved again (or removed and added back): the first call after
// that asks the server with what is stored now.
TEST_F(EarlyFoldersTest, SavingTheAccountDropsTheListingMadeWithTheOldPassword) {
  start_with_wrong_password();
  Answer saved = call("save_account", {{"account", serialize_account(account_)}, {"password", password_of(user_)}});
  ASSERT_TRUE(saved.ok) << saved.value;
  Answer listed = call("list_folders", {{"accountId", account_.id}});
  ASSERT_TRUE(listed.ok) << listed.value;
  EXPECT_TRUE(lists(listed, "INBOX"));
}

TEST_F(EarlyFoldersTest, RemovingTheAccountDropsItsListing) {
  start_with_wrong_password();
  ASSERT_TRUE(call("delete_account", {{"id", account_.id}}).ok);
  store(account_);
  Answer listed = call("list_folders", {{"accountId", account_.id}});
  ASSERT_TRUE(listed.ok) << listed.value;
  EXPECT_TRUE(lists(listed, "INBOX"));
}

// Saving another account leaves this one's listing to its first call.
TEST_F(EarlyFoldersTest, SavingAnotherAccountKeepsTheListing) {
  start_with_wrong_password();
  store(account_);
  const Account second = second_imap_account("Second");
  ASSERT_TRUE(call("save_account", {{"account", serialize_account(second)}}).ok);
  Answer refused = call("list_folders", {{"accountId", account_.id}});
  ASSERT_FALSE(refused.ok) << "the listing made at start";
  EXPECT_TRUE(call("list_folders", {{"accountId", account_.id}}).ok);
}

}  // namespace
}  // namespace tovra::desktop::test
