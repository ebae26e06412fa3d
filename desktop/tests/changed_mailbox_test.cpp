// A UID is acted on only in the mailbox it was listed from, against Dovecot:
// an account saved with another mailbox keeps none of the old one's rows and
// refuses its UIDs, and so does a folder deleted and made again on the
// server (a new UIDVALIDITY), until it is listed again. Nothing is touched on
// the server meanwhile.

#include <gtest/gtest.h>

#include "engine/imap/command.hpp"
#include "engine/imap/connect.hpp"
#include "mailbox_fixture.hpp"
#include "store/records_json.hpp"

namespace tovra::desktop::test {
namespace {

const std::string kInboxChanged = "the folder INBOX changed on the server; its list was cleared, refresh it";

class ChangedMailboxTest : public MailboxTest {
 protected:
  json::Value cached(const std::string& folder) {
    Answer answer = call("cached_messages", in(account_, folder));
    if (!answer.ok) throw std::runtime_error("cached_messages failed: " + answer.value.dump());
    return answer.value;
  }

  // Every action by UID of the desktop, on the row's UID of `folder`, with
  // the mailbox the row was listed from.
  std::vector<std::pair<std::string, json::Value>> actions(const std::string& folder, const json::Value& row) {
    const json::Value uid = row["uid"];
    const json::Value uids = json::Value::array({uid});
    const json::Value listed = {{"uidValidity", row["uid_validity"]}, {"accountVersion", row["account_version"]}};
    const auto with = [&](json::Value more) {
      for (auto& [key, value] : listed.items()) more[key] = value;
      return in(account_, folder, std::move(more));
    };
    return {{"open_message", with({{"uid", uid}})},
            {"set_seen", with({{"uids", uids}, {"seen", true}})},
            {"set_flagged", with({{"uids", uids}, {"flagged", true}})},
            {"move_messages", with({{"uids", uids}, {"dest", "Junk"}})},
            {"archive_messages", with({{"uids", uids}})},
            {"delete_messages", with({{"uids", uids}})}};
  }
  static const json::Value& row_of(const json::Value& list, const std::string& subject) {
    for (const json::Value& row : list) {
      if (row["subject"] == subject) return row;
    }
    throw std::runtime_error("no row " + subject);
  }
};

TEST_F(ChangedMailboxTest, AnAccountMovedToAnotherMailboxKeepsNoneOfTheOldRowsAndActsOnNoOldUid) {
  for (int day = 1; day <= 3; ++day) deliver("INBOX", message("Ann <ann@example.test>", "old " + std::to_string(day), day));
  const json::Value old_rows = rows(account_, "INBOX", true);
  ASSERT_EQ(old_rows.size(), 3u);
  const std::uint32_t old_uid = uid_of(old_rows, "old 2");
  ASSERT_TRUE(call("open_message", in(account_, "INBOX", {{"uid", old_uid}})).ok) << "its body is cached";

  // Another user of the same server: the same UIDs name other messages.
  const std::string moved_to = sync_testing::user_name(sync_testing::next_user());
  for (int day = 1; day <= 3; ++day) {
    sync_testing::dovecot().deliver(moved_to, "INBOX", message("Bo <bo@example.test>", "new " + std::to_string(day), day));
  }
  Account moved = account_;
  moved.incoming.username = moved_to;
  ASSERT_TRUE(call("save_account", {{"account", serialize_account(moved)}, {"password", password_of(moved_to)}}).ok);

  EXPECT_EQ(cached("INBOX").size(), 0u) << "the old mailbox's rows went with the save";
  for (const auto& [name, args] : actions("INBOX", row_of(old_rows, "old 2"))) {
    EXPECT_EQ(call(name, args), error(kInboxChanged)) << name;
  }

  // Nothing of the new mailbox was read, marked, moved or deleted.
  const json::Value listed = rows(account_, "INBOX", true);
  EXPECT_EQ(subjects(listed), (std::vector<std::string>{"new 3", "new 2", "new 1"}));
  for (const json::Value& row : listed) {
    EXPECT_FALSE(row["seen"].get<bool>()) << row.dump();
    EXPECT_FALSE(row["flagged"].get<bool>()) << row.dump();
  }
  EXPECT_EQ(rows(account_, "Trash", true).size(), 0u);
  EXPECT_EQ(rows(account_, "Junk", true).size(), 0u);

  // Listed again, its UIDs are good.
  Answer opened = call("open_message", in(account_, "INBOX", {{"uid", uid_of(listed, "new 2")}}));
  ASSERT_TRUE(opened.ok) << opened.value;
  EXPECT_EQ(opened.value["subject"], "new 2");
}

TEST_F(ChangedMailboxTest, AFolderMadeAgainOnTheServerRefusesItsOldUidsAndDropsItsRows) {
  sync_testing::dovecot().create_folder(user_, "Projects");
  deliver("Projects", message("Ann <ann@example.test>", "plan", 1));
  deliver("Projects", message("Ann <ann@example.test>", "budget", 2));
  const json::Value before = rows(account_, "Projects", true);
  ASSERT_EQ(before.size(), 2u);

  // Another client deletes the folder and makes one of the same name, whose
  // messages get the same UIDs under a new UIDVALIDITY.
  {
    auto other = imap::connect_imap(account_, password_of(user_));
    ASSERT_TRUE(other.ok()) << other.error();
    imap::Session& session = other->session;
    ASSERT_TRUE(session.run(imap::CommandBuilder("DELETE").string("Projects", "folder name").build()).ok());
    ASSERT_TRUE(session.run(imap::CommandBuilder("CREATE").string("Projects", "folder name").build()).ok());
    for (const char* subject : {"other plan", "other budget"}) {
      ASSERT_TRUE(session.append("Projects", {}, message("Cy <cy@example.test>", subject, 3)).ok());
    }
    (void)session.logout();
  }

  const std::string changed = "the folder Projects changed on the server; its list was cleared, refresh it";
  // The first action finds the change; the folder's rows go, and every
  // action after it is refused as well until the folder is listed again.
  for (const auto& [name, args] : actions("Projects", row_of(before, "budget"))) {
    EXPECT_EQ(call(name, args), error(changed)) << name;
    EXPECT_EQ(cached("Projects").size(), 0u) << name;
  }

  const json::Value after = rows(account_, "Projects", true);
  EXPECT_EQ(subjects(after), (std::vector<std::string>{"other plan", "other budget"}));
  for (const json::Value& row : after) {
    EXPECT_FALSE(row["seen"].get<bool>()) << row.dump();
    EXPECT_FALSE(row["flagged"].get<bool>()) << row.dump();
  }
  Answer opened = call("open_message", in(account_, "Projects", {{"uid", uid_of(after, "other budget")}}));
  ASSERT_TRUE(opened.ok) << opened.value;
  EXPECT_EQ(opened.value["subject"], "other budget");
}

}  // namespace
}  // namespace tovra::desktop::test
