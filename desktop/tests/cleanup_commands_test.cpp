// The clean-up commands through the dispatcher against Dovecot: the six
// groups over messages with chosen dates, sizes, headers and flags, the
// failures that must not pass for a clean mailbox, and deletion counts.

#include <gtest/gtest.h>

#include "dovecot_mail_fixture.hpp"

namespace tovra::desktop::test {
namespace {

using sync_testing::dovecot;

// Scans mailboxes of prepared messages for clean-up groups and deletes from them, all through the
// command dispatcher. A message is delivered with a chosen age, flags and size, and a scan then
// sorts the mailbox into groups whose UIDs and mailbox identity are passed on to the deletion. A
// second scan shows what the deletion left behind. The failure test changes or adds accounts
// first, then checks that each refusal comes back as an error and not as an empty result.
class CleanupCommandsTest : public DovecotMailTest {
 protected:
  void deliver(const std::string& headers, std::int64_t days_ago, const std::string& flags = "",
               std::size_t body_bytes = 10) {
    // The age is counted back from the present moment, so a message of 400 days stays beyond a
    // 365-day limit whenever the test runs.
    deliver_at(headers, now() - days_ago * kDay, flags, body_bytes);
  }

  json::Value scan(json::Value options = nullptr) {
    Answer answer = call("cleanup_scan", {{"accountId", account_.id}, {"folder", "INBOX"}, {"options", options}});
    // An error answer holds a sentence and no groups, so it is thrown here with its text instead
    // of failing later at an index.
    if (!answer.ok) throw std::runtime_error(answer.value.dump());
    return answer.value;
  }
};

TEST_F(CleanupCommandsTest, SixGroupsWithCountsExamplesAndDeletion) {
  // Read but unanswered, 700 days old and marked as list mail, so it is expected both as an old
  // newsletter and as unanswered.
  deliver("From: Weekly <news@list.example>\r\nSubject: Issue 12\r\nList-Unsubscribe: <mailto:u@list.example>\r\n",
          700, "S");
  deliver("From: Shop <no-reply@shop.example>\r\nSubject: Your receipt\r\n", 400);
  // The flags mark it answered and seen, which keeps it out of the unanswered and never-opened
  // groups and leaves only the large one.
  deliver("From: Ann <ann@example.test>\r\nSubject: Holiday photos\r\n", 720, "RS", 1'200'000);
  // List mail too, but 10 days old: with a limit of 365 days it must show up in no group.
  deliver("From: Weekly <news@list.example>\r\nSubject: Issue 40\r\nList-Id: <weekly.list.example>\r\n", 10, "S");
  deliver("From: \"  \" <quiet@example.test>\r\nSubject: \r\n", 500);

  // The unknown key must not make the scan fail.
  const json::Value groups = scan({{"older_than_days", 365}, {"larger_than_mb", 1}, {"ignored", true}});
  ASSERT_EQ(groups.size(), 6u);
  std::map<std::string, std::vector<std::string>> subjects;
  for (const json::Value& group : groups) {
    EXPECT_EQ(group["count"], group["uids"].size());
    for (const json::Value& example : group["examples"]) subjects[group["id"]].push_back(example["subject"]);
  }
  EXPECT_EQ(groups[0]["id"], "old-newsletters");
  EXPECT_EQ(groups[0]["label"], "Newsletters and bulk mail older than 1 year");
  EXPECT_EQ(groups[0]["default_on"], true);
  EXPECT_EQ(subjects["old-newsletters"], std::vector<std::string>{"Issue 12"});
  EXPECT_EQ(subjects["noreply"], std::vector<std::string>{"Your receipt"});
  EXPECT_EQ(groups[2]["label"], "Anything over 1 MB, older than 1 year");
  EXPECT_EQ(subjects["large"], std::vector<std::string>{"Holiday photos"});
  // The body alone is 1,200,000 bytes, so a size that includes the headers has to be greater.
  EXPECT_GT(groups[2]["bytes"].get<std::uint64_t>(), 1'200'000u);
  EXPECT_EQ(subjects["unanswered"], std::vector<std::string>{"Issue 12"});
  // Newest first; a blank subject and sender name give the placeholders.
  EXPECT_EQ(subjects["never-opened"], (std::vector<std::string>{"Your receipt", "(no subject)"}));
  EXPECT_EQ(groups[4]["examples"][1]["from"], "quiet@example.test");
  EXPECT_EQ(groups[1]["examples"][0]["from"], "Shop");
  EXPECT_EQ(groups[5]["id"], "junk");
  EXPECT_EQ(groups[5]["count"], 0);

  // The union of two groups, and a UID the server no longer has: the answer
  // is what was really removed.
  json::Value uids = groups[1]["uids"];
  // The receipt is in both groups, so the list holds it twice, the blank-subject message once and
  // an unknown UID: four entries for two real messages, hence the answer 2.
  for (const json::Value& uid : groups[4]["uids"]) uids.push_back(uid);
  uids.push_back(999999);
  // The groups' mailbox goes back with them, as the page sends it.
  EXPECT_EQ(call("cleanup_delete", {{"accountId", account_.id}, {"folder", "INBOX"}, {"uids", uids},
                                    {"uidValidity", groups[1]["uid_validity"]},
                                    {"accountVersion", groups[1]["account_version"]}}),
            ok(2));
  const json::Value after = scan({{"older_than_days", 365}, {"larger_than_mb", 1}});
  EXPECT_EQ(after[1]["count"], 0);
  EXPECT_EQ(after[4]["count"], 0);
  // Issue 12 was in neither deleted group and must survive.
  EXPECT_EQ(after[0]["count"], 1);
}

TEST_F(CleanupCommandsTest, FailuresNeverPassForACleanMailbox) {
  // The copy keeps the id, so the calls below meet the paused account.
  Account paused = account_;
  paused.paused = true;
  ASSERT_TRUE(upsert_account(config_dir(), paused, std::nullopt).ok());
  EXPECT_EQ(call("cleanup_scan", {{"accountId", account_.id}, {"folder", "INBOX"}}), error(account_.name + " is paused"));
  EXPECT_EQ(call("cleanup_delete", listed_now({{"accountId", account_.id}, {"folder", "INBOX"}, {"uids", {1}}})),
            error(account_.name + " is paused"));

  Account pop = sync_testing::imap_account(user_, dovecot().pop3_port());
  pop.name = "Pop";
  pop.incoming.kind = IncomingKind::pop3;
  pop = save(pop);
  EXPECT_EQ(call("cleanup_scan", {{"accountId", pop.id}, {"folder", "INBOX"}}),
            error("clean-up needs server-side search, which POP3 doesn't have"));
  EXPECT_EQ(call("cleanup_scan", {{"accountId", "acct_none"}, {"folder", "INBOX"}}),
            error("no account with id acct_none"));
  // The account is still the POP3 one, yet the answer is about the options: arguments are read
  // before the account is judged. A position of 0 means the sentence starts with this text.
  EXPECT_EQ(call("cleanup_scan", {{"accountId", pop.id}, {"folder", "INBOX"}, {"options", {{"older_than_days", "x"}}}})
                .value.get<std::string>()
                .rfind("invalid args `options` for command `cleanup_scan`: ", 0),
            0u);
}

}  // namespace
}  // namespace tovra::desktop::test
