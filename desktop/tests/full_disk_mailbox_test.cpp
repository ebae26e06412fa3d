// "Get new mail" with the configuration folder on a nearly full disk: a POP3
// account that does not leave mail on the server keeps every letter there
// until the cache holds it. The failure is the account's problem, said in
// every window's account list and once in the log, and the next pass with
// room downloads the letters and takes the mark away.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>

#include "mailbox_fixture.hpp"
#include "support/small_disk.hpp"

namespace tovra::desktop::test {
namespace {

const std::string kDiskFull = "could not store a downloaded message: the disk is full";

class FullDiskMailboxTest : public MailboxTest {
 protected:
  FullDiskMailboxTest()
      : MailboxTest([](const std::filesystem::path& config_dir) -> std::shared_ptr<void> {
          return std::make_shared<tovra::testing::SmallDisk>(config_dir, "24m");
        }) {}

  void SetUp() override {
    if (!disk().mounted()) GTEST_SKIP() << "a small tmpfs could not be mounted (" << disk().refusal() << "): run as root";
  }

  const tovra::testing::SmallDisk& disk() const {
    return *std::static_pointer_cast<tovra::testing::SmallDisk>(config_dir_hold_);
  }

  std::optional<std::string> problem_of(const Account& account) {
    for (const json::Value& row : call("list_accounts").value) {
      if (row["id"] == account.id && row.contains("problem")) return row["problem"].get<std::string>();
    }
    return std::nullopt;
  }

  // A letter of about 1.5 MB: more than the disk has left.
  static std::string big_letter(const std::string& subject, int day) {
    std::string body;
    const std::string line(76, 'a');
    while (body.size() < 1'500'000) body += line + "\r\n";
    return message("Ann <ann@example.test>", subject, day, "", body);
  }
};

TEST_F(FullDiskMailboxTest, AFailedStoreKeepsTheLettersOnTheServerAndMarksTheAccount) {
  Account pop = pop3_account_with({message("Ann <ann@example.test>", "earlier", 1)});
  pop.incoming.leave_on_server = false;
  pop = store(pop);
  for (const char* subject : {"one", "two", "three"}) sync_testing::dovecot().deliver(other_user_, "INBOX", big_letter(subject, 2));

  disk().fill_leaving(1 << 20);
  EXPECT_EQ(call("list_messages", in(pop, "INBOX", {{"refresh", true}})), error(kDiskFull));
  EXPECT_EQ(problem_of(pop), kDiskFull);
  const std::vector<std::string> logged = log();
  EXPECT_TRUE(logged.empty() || logged.back() == "Could not receive mail for " + pop.name + ": " + kDiskFull)
      << logged.back();
  EXPECT_EQ(subjects(rows(pop, "INBOX")), std::vector<std::string>{"earlier"}) << "the cache still answers";

  // With room again every letter comes, so none was deleted on the server
  // before; once kept, they are.
  disk().free_up();
  EXPECT_EQ(subjects(rows(pop, "INBOX", true)).size(), 4u);
  EXPECT_EQ(problem_of(pop), std::nullopt);
  Account same_mailbox = sync_testing::imap_account(other_user_, port());
  same_mailbox.name = "Same mailbox";
  for (const std::string& left : subjects(rows(store(same_mailbox), "INBOX", true))) {
    EXPECT_EQ(left, "earlier") << "the server lets a letter go once it is kept";
  }
}

// As it was found: a letter not yet cached could not be read at all. It is
// shown; it is not marked read on the server, whose mark counts on the
// cached copy; the reason is noted once, not at each letter.
TEST_F(FullDiskMailboxTest, ALetterTheCacheCannotKeepIsReadAllTheSame) {
  for (const char* subject : {"first", "second"}) deliver("INBOX", big_letter(subject, 2));
  const json::Value listed = rows(account_, "INBOX", true);
  disk().fill_leaving(1 << 20);
  for (const char* subject : {"first", "second"}) {
    SCOPED_TRACE(subject);
    const Answer opened = call("open_message", in(account_, "INBOX", {{"uid", uid_of(listed, subject)}}));
    ASSERT_TRUE(opened.ok) << opened.value.dump();
    EXPECT_EQ(opened.value["subject"], subject);
    EXPECT_TRUE(opened.value["text"].get<std::string>().starts_with(std::string(76, 'a')));
    EXPECT_EQ(opened.value["notKept"], kDiskFull);
  }
  disk().free_up();
  const std::vector<std::string> logged = log();
  EXPECT_EQ(std::count(logged.begin(), logged.end(), "Messages are shown without being kept: " + kDiskFull), 1);
  const json::Value after = rows(account_, "INBOX", true);
  EXPECT_EQ(row_of(after, "first")["seen"], false);
}

}  // namespace
}  // namespace tovra::desktop::test
