// The folder pane and the message list through the dispatcher against
// Dovecot: folders, a page of a folder, and the unified inbox of several
// accounts, with the accounts it could not read beside the rows.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>

#include "engine/imap/pool.hpp"
#include "mailbox_fixture.hpp"
#include "store/account_store.hpp"

namespace tovra::desktop::test {
namespace {

class MailboxCommandsTest : public MailboxTest {
 protected:
  // The fixture's account as "First" and a second one, "Second", both on a
  // port where nobody listens.
  std::pair<Account, Account> two_accounts_away() {
    Account first = account_;
    first.name = "First";
    first.incoming.port = kNobodyListens;
    store(first);
    Account second = second_imap_account("Second");
    second.incoming.port = kNobodyListens;
    store(second);
    return {first, second};
  }
};

// Each folder carries its message and unread counts, for the folder pane.
TEST_F(MailboxCommandsTest, ListFoldersAnswersFolderObjectsInDisplayOrder) {
  deliver("INBOX", message("Ann <ann@example.test>", "one", 1));
  deliver("INBOX", message("Ann <ann@example.test>", "two", 2), /*seen=*/true);
  deliver("Sent", message("Ann <ann@example.test>", "sent", 3), /*seen=*/true);
  Answer answer = call("list_folders", {{"accountId", account_.id}});
  ASSERT_TRUE(answer.ok) << answer.value;
  ASSERT_GE(answer.value.size(), 6u);
  EXPECT_EQ(json::compact(answer.value[0]),
            R"({"path":"INBOX","name":"INBOX","delimiter":"/","role":"inbox","depth":0,"selectable":true,"total":2,"unseen":1})");
  EXPECT_EQ(answer.value[2]["path"], "Sent");
  EXPECT_EQ(answer.value[2]["total"], 1);
  EXPECT_EQ(answer.value[2]["unseen"], 0);
  EXPECT_EQ(answer.value[1]["total"], 0);
  std::vector<std::string> roles;
  for (const json::Value& folder : answer.value) roles.push_back(folder["role"].get<std::string>());
  EXPECT_EQ(std::vector<std::string>(roles.begin(), roles.begin() + 6),
            (std::vector<std::string>{"inbox", "drafts", "sent", "archive", "junk", "trash"}));
}

TEST_F(MailboxCommandsTest, ListFoldersRefusals) {
  EXPECT_EQ(call("list_folders", {{"accountId", "nobody"}}), error("no account with id nobody"));
  Account paused = account_;
  paused.paused = true;
  store(paused);
  EXPECT_EQ(call("list_folders", {{"accountId", account_.id}}), error(account_.name + " is paused"));

  // A paused POP3 account still has its one Inbox, without a server.
  Account pop = pop3_account_with({});
  pop.paused = true;
  store(pop);
  EXPECT_EQ(call("list_folders", {{"accountId", pop.id}}),
            ok(json::Value::parse(R"([{"path":"INBOX","name":"Inbox","delimiter":"/","role":"inbox","depth":0,)"
                                  R"("selectable":true,"total":0,"unseen":0}])")));
}

// While the server cannot be reached the folder pane shows the folders as
// they were last listed, and the cache still answers for their messages.
TEST_F(MailboxCommandsTest, CachedFoldersAnswerTheLastListingWithoutTheServer) {
  EXPECT_EQ(call("cached_folders", {{"accountId", account_.id}}), ok(json::Value::array())) << "nothing listed yet";
  deliver("INBOX", message("Ann <ann@example.test>", "kept", 1));
  const json::Value kept_inbox = {{"accountId", account_.id}, {"folder", "INBOX"}};
  EXPECT_EQ(call("cached_messages", kept_inbox), ok(json::Value::array())) << "nothing cached yet, and no server asked";
  Answer listed = call("list_folders", {{"accountId", account_.id}});
  ASSERT_TRUE(listed.ok) << listed.value;
  ASSERT_EQ(subjects(rows(account_, "INBOX")), (std::vector<std::string>{"kept"}));

  Account away = account_;
  away.incoming.port = kNobodyListens;
  store(away);
  imap::forget_session(state(), account_.id);
  Answer refused = call("list_folders", {{"accountId", account_.id}});
  ASSERT_FALSE(refused.ok);
  EXPECT_EQ(refused.value.get<std::string>().rfind("could not reach localhost:1", 0), 0u) << refused.value;
  EXPECT_EQ(call("cached_folders", {{"accountId", account_.id}}), listed);
  EXPECT_EQ(subjects(rows(account_, "INBOX")), (std::vector<std::string>{"kept"}));
  EXPECT_EQ(call("cached_messages", kept_inbox), ok(rows(account_, "INBOX")));
  EXPECT_EQ(call("cached_messages", {{"accountId", account_.id}, {"folder", "Archive"}}), ok(json::Value::array()));

  // Each listing replaces the one kept; a POP3 account has its one Inbox.
  sync_testing::dovecot().create_folder(user_, "Later");
  store(account_);
  Answer again = call("list_folders", {{"accountId", account_.id}});
  ASSERT_TRUE(again.ok) << again.value;
  ASSERT_EQ(again.value.size(), listed.value.size() + 1);
  EXPECT_EQ(call("cached_folders", {{"accountId", account_.id}}), again);
  Account pop = pop3_account_with({});
  EXPECT_EQ(call("cached_folders", {{"accountId", pop.id}}), call("list_folders", {{"accountId", pop.id}}));
  EXPECT_EQ(call("cached_folders", {{"accountId", "nobody"}}), error("no account with id nobody"));
  EXPECT_EQ(call("cached_messages", {{"accountId", "nobody"}, {"folder", "INBOX"}}), error("no account with id nobody"));
}

// Offline, a folder's unread count is that of the rows the cache can show:
// a message read since the last listing is no longer counted, rows marked
// \Deleted never are, and a folder never opened has none to show.
TEST_F(MailboxCommandsTest, CachedFoldersCountTheUnreadRowsTheCacheHolds) {
  deliver("INBOX", message("Ann <ann@example.test>", "read later", 1));
  deliver("INBOX", message("Ann <ann@example.test>", "still new", 2));
  deliver("INBOX", message("Ann <ann@example.test>", "on its way out", 3));
  deliver("INBOX", message("Ann <ann@example.test>", "read before", 4), /*seen=*/true);
  deliver("Archive", message("Ann <ann@example.test>", "never opened", 5));
  Answer listed = call("list_folders", {{"accountId", account_.id}});
  ASSERT_TRUE(listed.ok) << listed.value;
  const auto unseen_of = [](const Answer& folders, const std::string& path) -> json::Value {
    for (const json::Value& folder : folders.value) {
      if (folder["path"] == path) return folder["unseen"];
    }
    return nullptr;
  };
  ASSERT_EQ(unseen_of(listed, "INBOX"), 3);
  ASSERT_EQ(unseen_of(listed, "Archive"), 1);

  const json::Value inbox = rows(account_, "INBOX");
  ASSERT_TRUE(call("set_seen", in(account_, "INBOX", {{"uids", {uid_of(inbox, "read later")}}, {"seen", true}})).ok);
  {
    // As a server without UIDPLUS leaves a message it could not expunge.
    auto cache = state().cache.lock();
    ASSERT_TRUE(cache);
    auto marked = (**cache).prepare("UPDATE envelopes SET flags = flags | 16 WHERE account_id = ?1 AND uid = ?2");
    ASSERT_TRUE(marked);
    marked->bind(1, account_.id).bind(2, std::int64_t{uid_of(inbox, "on its way out")});
    ASSERT_TRUE(marked->run());
  }

  Answer kept = call("cached_folders", {{"accountId", account_.id}});
  ASSERT_TRUE(kept.ok) << kept.value;
  ASSERT_EQ(kept.value.size(), listed.value.size());
  EXPECT_EQ(unseen_of(kept, "INBOX"), 1);
  EXPECT_EQ(unseen_of(kept, "Archive"), 0);
  EXPECT_EQ(unseen_of(kept, "Sent"), 0);
  EXPECT_EQ(kept.value[0]["total"], listed.value[0]["total"]) << "only the unread counts are the cache's";
}

// A listing that cannot reach the server marks the account (list_accounts
// carries the sentence to every window) and logs it once; one that reaches
// it takes the mark away. "Get new mail" does the same.
TEST_F(MailboxCommandsTest, AFailedListingMarksTheAccountUntilOneGetsThrough) {
  const auto problem = [&]() -> std::optional<std::string> {
    Answer listed = call("list_accounts");
    for (const json::Value& row : listed.value) {
      if (row["id"] == account_.id && row.contains("problem")) return row["problem"].get<std::string>();
    }
    return std::nullopt;
  };
  const auto log_lines = [&](const std::string& line) {
    std::ifstream in(config_dir() / "tovra-email.log");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t count = 0;
    for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++count;
    return count;
  };
  Account away = account_;
  away.incoming.port = kNobodyListens;
  store(away);
  Answer refused = call("list_folders", {{"accountId", account_.id}});
  ASSERT_FALSE(refused.ok);
  const std::string sentence = refused.value.get<std::string>();
  EXPECT_EQ(problem(), sentence);
  EXPECT_EQ(call("list_folders", {{"accountId", account_.id}}), refused);
  EXPECT_EQ(log_lines("Could not receive mail for " + account_.name + ": " + sentence + "\n"), 1u);

  store(account_);
  ASSERT_TRUE(call("list_folders", {{"accountId", account_.id}}).ok);
  EXPECT_EQ(problem(), std::nullopt);

  // "Get new mail" (a refresh of the list) counts as such a listing; a page
  // read without it says nothing of the server.
  store(away);
  imap::forget_session(state(), account_.id);
  EXPECT_FALSE(call("list_messages", in(account_, "INBOX", {{"refresh", false}})).ok) << "nothing cached to answer";
  EXPECT_EQ(problem(), std::nullopt);
  Answer refresh_refused = call("list_messages", in(account_, "INBOX", {{"refresh", true}}));
  ASSERT_FALSE(refresh_refused.ok);
  EXPECT_EQ(problem(), refresh_refused.value.get<std::string>());
  store(account_);
  ASSERT_TRUE(call("list_messages", in(account_, "INBOX", {{"refresh", true}})).ok);
  EXPECT_EQ(problem(), std::nullopt);

  // A paused account is refused for being paused, which is no server problem.
  Account paused = account_;
  paused.paused = true;
  store(paused);
  ASSERT_FALSE(call("list_folders", {{"accountId", account_.id}}).ok);
  EXPECT_EQ(problem(), std::nullopt);
}

TEST_F(MailboxCommandsTest, ListMessagesAnswersEnvelopesNewestFirstFromTheCacheOnceFilled) {
  deliver("INBOX", message("Ann <ann@example.test>", "older", 1));
  deliver("INBOX", message("bob@example.test", "newer", 2));
  Answer first = call("list_messages", in(account_, "INBOX", {{"limit", nullptr}, {"refresh", nullptr}}));
  ASSERT_TRUE(first.ok) << first.value;
  EXPECT_EQ(subjects(first.value), (std::vector<std::string>{"newer", "older"}));
  const json::Value& newer = first.value[0];
  std::vector<std::string> keys;
  for (auto& [key, value] : newer.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"account_id", "folder", "uid", "message_id", "subject", "from", "to", "to_more",
                                            "date", "size", "seen", "flagged", "answered", "draft", "deleted",
                                            "has_attachments", "preview", "thread_id", "bulk", "uid_validity", "account_version"}));
  EXPECT_EQ(json::compact(newer["from"]), R"({"name":"","address":"bob@example.test"})");
  EXPECT_EQ(newer["account_id"], account_.id);
  EXPECT_EQ(newer["folder"], "INBOX");

  // New mail shows only after a refresh: without one the cache answers.
  deliver("INBOX", message("cy@example.test", "newest", 3));
  EXPECT_EQ(subjects(rows(account_, "INBOX")), (std::vector<std::string>{"newer", "older"}));
  EXPECT_EQ(subjects(rows(account_, "INBOX", true)), (std::vector<std::string>{"newest", "newer", "older"}));
  Answer limited = call("list_messages", in(account_, "INBOX", {{"limit", 1}}));
  EXPECT_EQ(subjects(limited.value), (std::vector<std::string>{"newest"}));

  // The cache answers even when the account is paused; the server is not asked.
  Account paused = account_;
  paused.paused = true;
  store(paused);
  EXPECT_EQ(subjects(rows(account_, "INBOX")), (std::vector<std::string>{"newest", "newer", "older"}));
  EXPECT_EQ(call("list_messages", in(account_, "INBOX", {{"refresh", true}})), error(account_.name + " is paused"));
  EXPECT_EQ(call("list_messages", in(account_, "Sent")), error(account_.name + " is paused"));
}

// A long Russian subject as Python's email.header writes it, four base64
// words each padded, and a sender name with one letter's bytes in two words.
TEST_F(MailboxCommandsTest, SubjectsAndNamesSplitIntoEncodedWordsListWhole) {
  deliver("INBOX",
          "From: =?utf-8?b?0JjQstCw0L0g0A==?= =?utf-8?b?n9C10YLRgNC+0LI=?= <ivan@example.test>\r\n"
          "To: someone@example.test\r\n"
          "Subject: =?utf-8?b?0J/RgNC40LLQtdGCLCDRjdGC0L4g0LTQu9C40L3QvdCw0Y8g0YLQtdC80LAg0L8=?=\r\n"
          " =?utf-8?b?0LjRgdGM0LzQsCwg0LrQvtGC0L7RgNGD0Y4g0L/QvtGH0YLQvtCy0YvQtSDQv9GA?=\r\n"
          " =?utf-8?b?0L7Qs9GA0LDQvNC80Ysg0LTQtdC70Y/RgiDQvdCwINC90LXRgdC60L7Qu9GM0Lo=?=\r\n"
          " =?utf-8?b?0L4g0YHQu9C+0LIg0L/QvtC00YDRj9C0?=\r\n"
          "Date: Mon, 1 Jan 2024 10:00:00 +0000\r\nMessage-ID: <ru@example.test>\r\n\r\nHello.\r\n");
  const json::Value listed = rows(account_, "INBOX", true);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["subject"],
            "Привет, это длинная тема письма, которую почтовые программы делят на несколько слов подряд");
  EXPECT_EQ(listed[0]["from"]["name"], "Иван Петров");
}

// Over POP3 a subject of one letter and 100,000 combining marks and a sender
// name of 60,000 letters: what the list and the recipient suggestions answer
// is bounded as every text from mail is, and answers at once.
TEST_F(MailboxCommandsTest, EndlessSubjectsAndNamesAreListedAndSuggestedBounded) {
  std::string marks;
  for (int i = 0; i < 100000; ++i) marks += "\u0301";
  const std::string name = "Zed" + std::string(60000, 'n');
  const std::string raw = "From: \"" + name + "\" <zed@example.test>\r\nTo: someone@example.test\r\nSubject: a" +
                          marks + "\r\nDate: Mon, 1 Jan 2024 10:00:00 +0000\r\n"
                          "Message-ID: <endless@example.test>\r\n\r\nHello.\r\n";
  Account pop = pop3_account_with({raw});

  const auto started = std::chrono::steady_clock::now();
  const json::Value listed = rows(pop, "INBOX");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["subject"], "a" + marks.substr(0, 2 * 30));
  EXPECT_EQ(listed[0]["from"]["name"], name.substr(0, 1000) + "\u2026");
  EXPECT_EQ(listed[0]["from"]["address"], "zed@example.test");

  // Senders are kept as contacts when an IMAP folder is listed.
  deliver("INBOX", raw);
  EXPECT_EQ(rows(account_, "INBOX", true)[0]["subject"], listed[0]["subject"]);
  const auto asked = std::chrono::steady_clock::now();
  Answer suggested = call("find_contacts", {{"needle", "Zedn"}});
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(1));
  ASSERT_TRUE(suggested.ok) << suggested.value.dump().substr(0, 300);
  ASSERT_EQ(suggested.value.size(), 1u);
  EXPECT_EQ(suggested.value[0]["name"], name.substr(0, 1000) + "\u2026");
  EXPECT_EQ(suggested.value[0]["address"], "zed@example.test");
}

TEST_F(MailboxCommandsTest, ListMessagesWithoutALimitTakesTheAccountsWindow) {
  for (int day = 1; day <= 4; ++day) deliver("INBOX", message("a@example.test", "m" + std::to_string(day), day));
  Account narrow = account_;
  narrow.sync.window = 2;
  store(narrow);
  EXPECT_EQ(subjects(rows(account_, "INBOX")), (std::vector<std::string>{"m4", "m3"}));
  EXPECT_EQ(call("list_messages", {{"accountId", "nobody"}, {"folder", "INBOX"}}), error("no account with id nobody"));

  // A shorter refresh (as `tovramail list --refresh --limit 1` makes) answers
  // its rows and leaves the window's in the cache the page shows.
  Answer one = call("list_messages", in(account_, "INBOX", {{"limit", 1}, {"refresh", true}}));
  ASSERT_TRUE(one.ok) << one.value;
  EXPECT_EQ(subjects(one.value), std::vector<std::string>{"m4"});
  EXPECT_EQ(subjects(rows(account_, "INBOX")), (std::vector<std::string>{"m4", "m3"}));
}

TEST_F(MailboxCommandsTest, UnifiedInboxMergesAccountsNewestFirstAndKeepsAccountOrderOnEqualDates) {
  deliver("INBOX", message("a@example.test", "first-1", 1));
  deliver("INBOX", message("a@example.test", "first-3", 3));
  Account second = second_imap_account("Second");
  sync_testing::dovecot().deliver(other_user_, "INBOX", message("b@example.test", "second-3", 3));
  sync_testing::dovecot().deliver(other_user_, "INBOX", message("b@example.test", "second-2", 2));

  Answer answer = call("unified_inbox");
  ASSERT_TRUE(answer.ok) << answer.value;
  EXPECT_EQ(subjects(answer.value["messages"]),
            (std::vector<std::string>{"first-3", "second-3", "second-2", "first-1"}));
  EXPECT_EQ(answer.value["problems"], json::Value::array());
  EXPECT_EQ(subjects(call("unified_inbox", {{"limit", 2}}).value["messages"]),
            (std::vector<std::string>{"first-3", "second-3"}));
  const Answer none = ok(json::Value{
      {"messages", json::Value::array()}, {"problems", json::Value::array()}, {"reached", json::Value::array()}});
  EXPECT_EQ(call("unified_inbox", {{"limit", 0}}), none);

  // Accounts left out of the unified inbox, or paused, are not asked.
  second.in_unified = false;
  store(second);
  Account paused = account_;
  paused.paused = true;
  store(paused);
  EXPECT_EQ(call("unified_inbox", {{"refresh", true}}), none);
}

// An account that cannot be read is named beside the others' rows, with the
// rows its cache keeps; only when no account could be read is that the
// failure.
TEST_F(MailboxCommandsTest, UnifiedInboxNamesTheAccountsItCouldNotRead) {
  // Neither server can be reached: the failures joined in account order.
  auto [first, second] = two_accounts_away();
  Answer failed = call("unified_inbox");
  ASSERT_FALSE(failed.ok);
  const std::string text = failed.value.get<std::string>();
  EXPECT_EQ(text.rfind("First: ", 0), 0u) << text;
  EXPECT_NE(text.find("; Second: "), std::string::npos) << text;

  // One account works again: its rows, and the other account's problem.
  sync_testing::dovecot().deliver(other_user_, "INBOX", message("b@example.test", "second-1", 1));
  second.incoming.port = port();
  store(second);
  for (bool refresh : {false, true}) {
    Answer partly = call("unified_inbox", {{"refresh", refresh}});
    ASSERT_TRUE(partly.ok) << partly.value;
    EXPECT_EQ(subjects(partly.value["messages"]), (std::vector<std::string>{"second-1"}));
    ASSERT_EQ(partly.value["problems"].size(), 1u) << partly.value;
    EXPECT_EQ(partly.value["problems"][0]["account_id"], first.id);
    EXPECT_EQ(partly.value["problems"][0]["account"], "First");
    EXPECT_EQ(partly.value["problems"][0]["error"].get<std::string>().rfind("could not reach ", 0), 0u)
        << partly.value;
    EXPECT_EQ(partly.value["reached"], refresh ? json::Value::array({second.id}) : json::Value::array());
  }

  // The page searches the accounts one command each: the one that cannot be
  // reached answers its failure, never an empty list; the other its rows.
  Answer unsearched = call("search_messages", {{"accountId", first.id}, {"folder", "INBOX"}, {"query", "second"}});
  ASSERT_FALSE(unsearched.ok) << unsearched.value;
  EXPECT_EQ(unsearched.value.get<std::string>().rfind("could not reach ", 0), 0u) << unsearched.value;
  Answer searched = call("search_messages", {{"accountId", second.id}, {"folder", "INBOX"}, {"query", "second"}});
  EXPECT_EQ(subjects(searched.value), (std::vector<std::string>{"second-1"}));

  // Down after a sync, a refresh that fails keeps the cached rows, with the
  // problem beside them.
  second.incoming.port = kNobodyListens;
  store(second);
  imap::forget_session(state(), second.id);
  Answer kept = call("unified_inbox", {{"refresh", true}});
  ASSERT_TRUE(kept.ok) << kept.value;
  EXPECT_EQ(subjects(kept.value["messages"]), (std::vector<std::string>{"second-1"}));
  EXPECT_EQ(kept.value["problems"].size(), 2u) << kept.value;
  // What the listings learnt is each account's mark for every window.
  for (const json::Value& row : call("list_accounts").value) {
    EXPECT_EQ(row.value("problem", "").rfind("could not reach ", 0), 0u) << row;
  }
}

// Only what reaches an account, or fails to, changes its mark: a listing
// answered from the cache leaves it, and no account read at all marks each.
TEST_F(MailboxCommandsTest, UnifiedInboxMarksOnlyTheAccountsItAsked) {
  auto [first, second] = two_accounts_away();
  const auto problems = [&] {
    std::vector<bool> marked;
    for (const json::Value& row : call("list_accounts").value) marked.push_back(row.contains("problem"));
    return marked;
  };
  ASSERT_FALSE(call("unified_inbox").ok);
  EXPECT_EQ(problems(), (std::vector<bool>{true, true})) << "none could be read";

  sync_testing::dovecot().deliver(other_user_, "INBOX", message("b@example.test", "second-1", 1));
  second.incoming.port = port();
  store(second);
  ASSERT_TRUE(call("unified_inbox", {{"refresh", true}}).ok);
  EXPECT_EQ(problems(), (std::vector<bool>{true, false}));

  // Down again: a listing from the cache does not ask it, and says nothing.
  second.incoming.port = kNobodyListens;
  store(second);
  imap::forget_session(state(), second.id);
  ASSERT_TRUE(call("unified_inbox").ok);
  EXPECT_EQ(problems(), (std::vector<bool>{true, false}));
}

}  // namespace
}  // namespace tovra::desktop::test
