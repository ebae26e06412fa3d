// Against a scripted server with GNU Mailutils imap4d's ways (no UIDPLUS,
// MOVE or LIST-STATUS; STATUS names unquoted, spaces and all): folder counts
// survive a name with a space and a reply that cannot be read; a moved
// message never shows again in its old folder, nor is a message another
// program marked \Deleted ever expunged or shown, while the marks this
// program left earlier are; a delete in Trash is a plain EXPUNGE once
// nothing else is marked, never a UID EXPUNGE.

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/cache/envelopes.hpp"
#include "engine/cache/left_marked.hpp"
#include "engine/imap/folders.hpp"
#include "engine/sync/delete.hpp"
#include "engine/sync/folder_list.hpp"
#include "engine/sync/header_summary.hpp"
#include "engine/sync/move.hpp"
#include "engine/sync/server_task.hpp"
#include "engine/sync/sync_fixture.hpp"
#include "engine/sync/sync_folder.hpp"
#include "peers/scripted_server.hpp"

namespace tovra::without_uidplus {
namespace {

using testing::shown_now;

constexpr const char* kUser = "dana@example.test";
constexpr const char* kPassword = "danapw";

std::vector<std::string> sorted_subjects(const std::vector<Envelope>& rows) {
  std::vector<std::string> out;
  for (const Envelope& row : rows) out.push_back(row.subject);
  std::sort(out.begin(), out.end());
  return out;
}

// "{path} {total}/{unseen}" of each folder, sorted.
std::vector<std::string> sorted_counts(const std::vector<imap::Folder>& folders) {
  std::vector<std::string> counts;
  for (const imap::Folder& folder : folders) {
    counts.push_back(folder.path + " " + std::to_string(folder.total) + "/" + std::to_string(folder.unseen));
  }
  std::sort(counts.begin(), counts.end());
  return counts;
}

class WithoutUidplus : public ::testing::Test {
 protected:
  void start() {
    server_.start();
    account_ = sync_testing::save_account(home_.config_dir(),
                                          sync_testing::imap_account(kUser, server_.port(), Security::none), kPassword);
  }

  // Closes the pooled connection without LOGOUT, so the script can end.
  std::string finish() {
    if (auto slot = imap::session_slot(state_->pool, account_.id)) {
      if (auto held = (*slot)->lock()) (*held)->reset();
    }
    return server_.finish();
  }

  std::vector<Envelope> cached(const std::string& folder) {
    auto cache = state_->cache.lock();
    if (!cache) return {};
    Result<std::vector<Envelope>> rows = cached_envelopes(**cache, account_.id, folder, 100);
    return rows ? *rows : std::vector<Envelope>{};
  }

  tovra::testing::IsolatedHome home_;
  peers::ScriptedServer server_;
  std::shared_ptr<AppState> state_ = sync_testing::new_state(home_.config_dir());
  Account account_;
};

TEST_F(WithoutUidplus, OneUnreadableStatusCostsOnlyItsFolderTheCounts) {
  peers::imap4d_signed_in(server_, kUser, kPassword)
      .expect("a3 CAPABILITY\r\n")
      .send(std::string(peers::kImap4dCapabilities) + "a3 OK CAPABILITY Completed\r\n")
      .expect("a4 LIST \"\" \"*\"\r\n")
      .send(
          "* LIST (\\NoInferiors) \"/\" INBOX\r\n* LIST () \"/\" \"R&AOk-unions 2026\"\r\n"
          "* LIST () \"/\" Odd\r\n* LIST () \"/\" \"Old Mail\"\r\n* LIST () \"/\" Trash\r\na4 OK LIST Completed\r\n")
      .expect("a5 STATUS \"INBOX\" (MESSAGES UNSEEN)\r\n")
      .send("* STATUS INBOX (MESSAGES 3 UNSEEN 1)\r\na5 OK STATUS Completed\r\n")
      .expect("a6 STATUS \"R&AOk-unions 2026\" (MESSAGES UNSEEN)\r\n")
      .send("* STATUS R&AOk-unions 2026 (MESSAGES 6 UNSEEN 5)\r\na6 OK STATUS Completed\r\n")
      .expect("a7 STATUS \"Odd\" (MESSAGES UNSEEN)\r\n")
      .send("* STATUS Odd (MESSAGES lots UNSEEN some)\r\na7 OK STATUS Completed\r\n")
      .expect("a8 STATUS \"Old Mail\" (MESSAGES UNSEEN)\r\n")
      .send("* STATUS Old Mail (MESSAGES 2 UNSEEN 2)\r\na8 OK STATUS Completed\r\n")
      .expect("a9 STATUS \"Trash\" (MESSAGES UNSEEN)\r\n")
      .send("* STATUS Trash (MESSAGES 4 UNSEEN 0)\r\na9 OK STATUS Completed\r\n");
  start();
  Result<std::vector<imap::Folder>> folders = imap::load_folders(*state_, account_, secret_source(*state_, account_));
  ASSERT_TRUE(folders.ok()) << folders.error();
  EXPECT_EQ(finish(), "");
  EXPECT_EQ(sorted_counts(*folders),
            (std::vector<std::string>{"INBOX 3/1", "Odd 0/0", "Old Mail 2/2", "R&AOk-unions 2026 6/5", "Trash 4/0"}));
}

TEST_F(WithoutUidplus, MovedMessagesNeverShowAgainAndAnotherProgramsMarkIsNotExpunged) {
  const std::string fetch_items(kEnvelopeFetchItems);
  peers::imap4d_signed_in(server_, kUser, kPassword)
      .expect("a3 SELECT \"Old Mail\"\r\n")
      .send(
          "* 4 EXISTS\r\n* 0 RECENT\r\n* OK [UIDVALIDITY 77] UID validity status\r\n"
          "* OK [UIDNEXT 5] Predicted next uid\r\na3 OK [READ-WRITE] SELECT Completed\r\n")
      .expect("a4 UID MOVE 1:2 \"Archive\"\r\n")
      .send("a4 BAD UID MOVE Unknown uid command\r\n")
      .expect("a5 UID COPY 1:2 \"Archive\"\r\n")
      .send("a5 OK UID COPY Completed\r\n")
      .expect("a6 CAPABILITY\r\n")
      .send(std::string(peers::kImap4dCapabilities) + "a6 OK CAPABILITY Completed\r\n")
      .expect("a7 SELECT \"Old Mail\"\r\n")
      .send("* 4 EXISTS\r\n* OK [UIDVALIDITY 77] UID validity status\r\na7 OK [READ-WRITE] SELECT Completed\r\n")
      .expect("a8 UID STORE 1:2 +FLAGS.SILENT (\\Deleted \\Seen)\r\n")
      .send("a8 OK UID STORE Completed\r\n")
      .expect("a9 SELECT \"Old Mail\"\r\n")
      .send("* 4 EXISTS\r\n* OK [UIDVALIDITY 77] UID validity status\r\na9 OK [READ-WRITE] SELECT Completed\r\n")
      .expect("a10 UID SEARCH DELETED\r\n")
      .send("* SEARCH 1 2 4\r\na10 OK UID SEARCH Completed\r\n")  // 4 was marked by another program
      // The folder read again, as a refresh does: the marked messages are
      // still there on the server.
      .expect("a11 NOOP\r\n")
      .send("a11 OK NOOP Completed\r\n")
      .expect("a12 SELECT \"Old Mail\"\r\n")
      .send("* 4 EXISTS\r\n* OK [UIDVALIDITY 77] UID validity status\r\na12 OK [READ-WRITE] SELECT Completed\r\n")
      .expect("a13 STATUS \"Old Mail\" (MESSAGES UNSEEN)\r\n")
      .send("* STATUS Old Mail (MESSAGES 4 UNSEEN 3)\r\na13 OK STATUS Completed\r\n")
      .expect("a14 FETCH 1:4 (UID)\r\n")
      .send(
          "* 1 FETCH (UID 1)\r\n* 2 FETCH (UID 2)\r\n* 3 FETCH (UID 3)\r\n* 4 FETCH (UID 4)\r\na14 OK FETCH "
          "Completed\r\n")
      .expect("a15 NOOP\r\n")
      .send("a15 OK NOOP Completed\r\n")
      .expect("a16 STATUS \"Old Mail\" (MESSAGES UNSEEN)\r\n")
      .send("* STATUS Old Mail (MESSAGES 4 UNSEEN 3)\r\na16 OK STATUS Completed\r\n")
      .expect("a17 UID FETCH 1:4 " + fetch_items + "\r\n")
      .send(peers::imap_summary_reply(1, 1, "\\Seen \\Deleted", "moved one") +
            peers::imap_summary_reply(2, 2, "\\Seen \\Deleted", "moved two") +
            peers::imap_summary_reply(3, 3, "", "stays") +
            peers::imap_summary_reply(4, 4, "\\Deleted", "marked elsewhere") + "a17 OK UID FETCH Completed\r\n");
  start();

  Result<Removal> moved = move_on_server(*state_, account_,
      shown_now(*state_, account_, "Old Mail", {1, 2}), "Archive");
  ASSERT_TRUE(moved.ok()) << moved.error();
  EXPECT_EQ(*moved, Removal::left_marked);
  Result<std::vector<Envelope>> refreshed = sync_folder(*state_, account_, "Old Mail", 50);
  ASSERT_TRUE(refreshed.ok()) << refreshed.error();
  EXPECT_EQ(finish(), "");

  EXPECT_EQ(sorted_subjects(*refreshed), std::vector<std::string>{"stays"});
  EXPECT_EQ(sorted_subjects(cached("Old Mail")), std::vector<std::string>{"stays"});
  EXPECT_EQ(server_.received().find("EXPUNGE"), std::string::npos) << "nothing was expunged";
}

// Three moves out of one folder. Another program's mark (4) keeps the first
// two from being expunged; once it is gone, the third EXPUNGE takes this
// program's earlier marks with it. The folder is selected again before each
// search, where imap4d shows another program's new mark.
TEST_F(WithoutUidplus, OurEarlierMarksAreExpungedWhileAnotherProgramsMarkStillStopsIt) {
  // MOVE refused, COPY made; then the folder selected again and the
  // originals marked.
  const auto moved_by_copy = [&](int tag, int uid) -> peers::ScriptedServer& {
    const std::string u = std::to_string(uid);
    const auto t = [&](int offset) { return "a" + std::to_string(tag + offset); };
    return server_.expect(t(0) + " UID MOVE " + u + " \"Archive\"\r\n")
        .send(t(0) + " BAD UID MOVE Unknown uid command\r\n")
        .expect(t(1) + " UID COPY " + u + " \"Archive\"\r\n")
        .send(t(1) + " OK UID COPY Completed\r\n");
  };
  const auto selected_again = [&](int tag, int exists) -> peers::ScriptedServer& {
    const std::string t = "a" + std::to_string(tag);
    return server_.expect(t + " SELECT \"Old Mail\"\r\n")
        .send("* " + std::to_string(exists) + " EXISTS\r\n* OK [UIDVALIDITY 77] UID validity status\r\n" + t +
              " OK [READ-WRITE] SELECT Completed\r\n");
  };
  const auto marked = [&](int tag, int uid, int exists) -> peers::ScriptedServer& {
    const std::string t = "a" + std::to_string(tag + 1);
    return selected_again(tag, exists)
        .expect(t + " UID STORE " + std::to_string(uid) + " +FLAGS.SILENT (\\Deleted \\Seen)\r\n")
        .send(t + " OK UID STORE Completed\r\n");
  };
  const auto reused = [&](int tag, int exists) -> peers::ScriptedServer& {
    const std::string noop = "a" + std::to_string(tag);
    const std::string status = "a" + std::to_string(tag + 1);
    return server_.expect(noop + " NOOP\r\n")
        .send(noop + " OK NOOP Completed\r\n")
        .expect(status + " STATUS \"Old Mail\" (MESSAGES UNSEEN)\r\n")
        .send("* STATUS Old Mail (MESSAGES " + std::to_string(exists) + " UNSEEN 1)\r\n" + status +
              " OK STATUS Completed\r\n");
  };
  peers::imap4d_signed_in(server_, kUser, kPassword)
      .expect("a3 SELECT \"Old Mail\"\r\n")
      .send("* 4 EXISTS\r\n* OK [UIDVALIDITY 77] UID validity status\r\na3 OK [READ-WRITE] SELECT Completed\r\n");
  moved_by_copy(4, 1)
      .expect("a6 CAPABILITY\r\n")
      .send(std::string(peers::kImap4dCapabilities) + "a6 OK CAPABILITY Completed\r\n");
  marked(7, 1, 4);
  selected_again(9, 4).expect("a10 UID SEARCH DELETED\r\n").send("* SEARCH 1 4\r\na10 OK UID SEARCH Completed\r\n");
  reused(11, 4);
  moved_by_copy(13, 2);
  marked(15, 2, 4);
  selected_again(17, 4)
      .expect("a18 UID SEARCH DELETED\r\n")
      .send("* SEARCH 1 2 4\r\na18 OK UID SEARCH Completed\r\n");
  // The other program expunges its own message meanwhile.
  reused(19, 3);
  moved_by_copy(21, 3);
  marked(23, 3, 3);
  selected_again(25, 3)
      .expect("a26 UID SEARCH DELETED\r\n")
      .send("* SEARCH 1 2 3\r\na26 OK UID SEARCH Completed\r\n")
      .expect("a27 EXPUNGE\r\n")
      .send("* 1 EXPUNGE\r\n* 1 EXPUNGE\r\n* 1 EXPUNGE\r\na27 OK EXPUNGE Completed\r\n");
  start();

  const auto kept = [&] {
    auto cache = state_->cache.lock();
    return cache ? load_left_marks(**cache, account_.id, "Old Mail").value() : LeftMarks{};
  };
  EXPECT_EQ(move_on_server(*state_, account_,
      shown_now(*state_, account_, "Old Mail", {1}), "Archive").value(), Removal::left_marked);
  EXPECT_EQ(kept(), (LeftMarks{77, {1}}));
  EXPECT_EQ(move_on_server(*state_, account_,
      shown_now(*state_, account_, "Old Mail", {2}), "Archive").value(), Removal::left_marked);
  EXPECT_EQ(kept(), (LeftMarks{77, {1, 2}}));
  EXPECT_EQ(server_.received().find("EXPUNGE"), std::string::npos) << "another program's mark stops it";
  EXPECT_EQ(move_on_server(*state_, account_,
      shown_now(*state_, account_, "Old Mail", {3}), "Archive").value(), Removal::removed);
  EXPECT_EQ(kept(), LeftMarks{});
  EXPECT_EQ(finish(), "");
}

// imap4d writes an open session's flags back when the folder is selected
// again. Another program marks 1 while INBOX is open here; our move of 2
// selects the folder again before it stores its own mark, so what imap4d
// writes back holds 1's mark, and the search afterwards still finds it: 2
// stays marked, nothing is expunged. Stored before that SELECT, the mark would
// have been written back over with the session's older view of 1.
TEST_F(WithoutUidplus, AnotherProgramsMarkSurvivesOurMove) {
  peers::imap4d_signed_in(server_, kUser, kPassword)
      .expect("a3 SELECT \"INBOX\"\r\n")
      .send("* 2 EXISTS\r\n* OK [UIDVALIDITY 9] UID validity status\r\na3 OK [READ-WRITE] SELECT Completed\r\n")
      .expect("a4 UID MOVE 2 \"Archive\"\r\n")
      .send("a4 BAD UID MOVE Unknown uid command\r\n")
      .expect("a5 UID COPY 2 \"Archive\"\r\n")
      .send("a5 OK UID COPY Completed\r\n")
      .expect("a6 CAPABILITY\r\n")
      .send(std::string(peers::kImap4dCapabilities) + "a6 OK CAPABILITY Completed\r\n")
      .expect("a7 SELECT \"INBOX\"\r\n")
      .send("* 2 EXISTS\r\n* OK [UIDVALIDITY 9] UID validity status\r\na7 OK [READ-WRITE] SELECT Completed\r\n")
      .expect("a8 UID STORE 2 +FLAGS.SILENT (\\Deleted \\Seen)\r\n")
      .send("a8 OK UID STORE Completed\r\n")
      .expect("a9 SELECT \"INBOX\"\r\n")
      .send("* 2 EXISTS\r\n* OK [UIDVALIDITY 9] UID validity status\r\na9 OK [READ-WRITE] SELECT Completed\r\n")
      .expect("a10 UID SEARCH DELETED\r\n")
      .send("* SEARCH 1 2\r\na10 OK UID SEARCH Completed\r\n");
  start();
  Result<Removal> moved = move_on_server(*state_, account_, shown_now(*state_, account_, "INBOX", {2}), "Archive");
  ASSERT_TRUE(moved.ok()) << moved.error();
  EXPECT_EQ(*moved, Removal::left_marked);
  EXPECT_EQ(finish(), "");
  EXPECT_EQ(server_.received().find("EXPUNGE"), std::string::npos) << "another program's mark was acted on";
  auto cache = state_->cache.lock();
  ASSERT_TRUE(cache);
  EXPECT_EQ(load_left_marks(**cache, account_.id, "INBOX").value(), (LeftMarks{9, {2}})) << "1 is not ours";
}

// The counts shown leave out what this program left marked and hides: the
// total by the number of those the server still holds marked; the unread
// count already does, as they were marked read with their mark. Marks the
// server no longer holds are forgotten.
TEST_F(WithoutUidplus, FolderCountsLeaveOutTheMessagesWeLeftMarked) {
  peers::imap4d_signed_in(server_, kUser, kPassword)
      .expect("a3 CAPABILITY\r\n")
      .send(std::string(peers::kImap4dCapabilities) + "a3 OK CAPABILITY Completed\r\n")
      .expect("a4 LIST \"\" \"*\"\r\n")
      .send("* LIST (\\NoInferiors) \"/\" INBOX\r\n* LIST () \"/\" \"Old Mail\"\r\na4 OK LIST Completed\r\n")
      .expect("a5 STATUS \"INBOX\" (MESSAGES UNSEEN)\r\n")
      .send("* STATUS INBOX (MESSAGES 2 UNSEEN 1)\r\na5 OK STATUS Completed\r\n")
      .expect("a6 STATUS \"Old Mail\" (MESSAGES UNSEEN)\r\n")
      .send("* STATUS Old Mail (MESSAGES 3 UNSEEN 1)\r\na6 OK STATUS Completed\r\n")
      .expect("a7 NOOP\r\n")
      .send("a7 OK NOOP Completed\r\n")
      .expect("a8 SELECT \"Old Mail\"\r\n")
      .send("* 3 EXISTS\r\n* OK [UIDVALIDITY 77] UID validity status\r\na8 OK [READ-WRITE] SELECT Completed\r\n")
      .expect("a9 UID SEARCH UID 1:3 DELETED\r\n")
      .send("* SEARCH 1 3\r\na9 OK UID SEARCH Completed\r\n");
  start();
  {
    auto cache = state_->cache.lock();
    ASSERT_TRUE(cache);
    // 2 was expunged by another program meanwhile.
    ASSERT_TRUE(save_left_marks(**cache, account_.id, "Old Mail", LeftMarks{77, {1, 2, 3}}).ok());
  }
  Result<std::vector<imap::Folder>> folders = list_and_keep_folders(*state_, account_);
  ASSERT_TRUE(folders.ok()) << folders.error();
  EXPECT_EQ(finish(), "");
  EXPECT_EQ(sorted_counts(*folders), (std::vector<std::string>{"INBOX 2/1", "Old Mail 1/1"}));
  auto cache = state_->cache.lock();
  ASSERT_TRUE(cache);
  EXPECT_EQ(load_left_marks(**cache, account_.id, "Old Mail").value(), (LeftMarks{77, {1, 3}}));
}

TEST_F(WithoutUidplus, DeletingInTrashExpungesWhenNoOtherMessageIsMarked) {
  // Trash is known by its name alone: imap4d has no SPECIAL-USE.
  peers::imap4d_signed_in(server_, kUser, kPassword)
      .expect("a3 LIST \"\" \"*\"\r\n")
      .send("* LIST (\\NoInferiors) \"/\" INBOX\r\n* LIST () \"/\" Trash\r\na3 OK LIST Completed\r\n")
      .expect("a4 NOOP\r\n")
      .send("a4 OK NOOP Completed\r\n")
      .expect("a5 SELECT \"Trash\"\r\n")
      .send("* 2 EXISTS\r\n* OK [UIDVALIDITY 78] UID validity status\r\na5 OK [READ-WRITE] SELECT Completed\r\n")
      .expect("a6 CAPABILITY\r\n")
      .send(std::string(peers::kImap4dCapabilities) + "a6 OK CAPABILITY Completed\r\n")
      .expect("a7 SELECT \"Trash\"\r\n")
      .send("* 2 EXISTS\r\n* OK [UIDVALIDITY 78] UID validity status\r\na7 OK [READ-WRITE] SELECT Completed\r\n")
      .expect("a8 UID STORE 5 +FLAGS.SILENT (\\Deleted \\Seen)\r\n")
      .send("a8 OK UID STORE Completed\r\n")
      .expect("a9 SELECT \"Trash\"\r\n")
      .send("* 2 EXISTS\r\n* OK [UIDVALIDITY 78] UID validity status\r\na9 OK [READ-WRITE] SELECT Completed\r\n")
      .expect("a10 UID SEARCH DELETED\r\n")
      .send("* SEARCH 5\r\na10 OK UID SEARCH Completed\r\n")
      .expect("a11 EXPUNGE\r\n")
      .send("* 2 EXPUNGE\r\na11 OK EXPUNGE Completed\r\n");
  start();
  Result<Removal> deleted = delete_on_server(*state_, account_, shown_now(*state_, account_, "Trash", {5}));
  ASSERT_TRUE(deleted.ok()) << deleted.error();
  EXPECT_EQ(*deleted, Removal::removed);
  EXPECT_EQ(finish(), "");
  EXPECT_EQ(server_.received().find("UID EXPUNGE"), std::string::npos) << "UID EXPUNGE is UIDPLUS";
}

}  // namespace
}  // namespace tovra::without_uidplus
