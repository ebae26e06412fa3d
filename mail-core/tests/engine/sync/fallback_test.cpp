// Paths a real server will not take, against scripted servers: a move
// without MOVE or UIDPLUS, a refused UID EXPUNGE when deleting for good, a
// destination the server lacks, a Trash lookup that fails; and the body trim
// that spares POP3 downloads.

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/cache/cache_fixture.hpp"
#include "engine/cache/left_marked.hpp"
#include "engine/sync/append.hpp"
#include "engine/sync/delete.hpp"
#include "engine/sync/load_message_body.hpp"
#include "engine/sync/move.hpp"
#include "engine/sync/sync_fixture.hpp"
#include "peers/scripted_server.hpp"

namespace tovra {
namespace {

using testing::shown_now;

constexpr const char* kGreeting = "* OK Scripted ready.\r\n";
constexpr const char* kUser = "carol@example.test";

// The sign-in every connection of these scripts starts with; the server
// announces `capabilities` with it.
peers::ScriptedServer& sign_in(peers::ScriptedServer& server, const std::string& capabilities = "IMAP4rev1") {
  return server.send(kGreeting)
      .expect("a1 LOGIN \"carol@example.test\" \"carolpw\"\r\n")
      .send("a1 OK [CAPABILITY " + capabilities + "] Logged in\r\n")
      .expect("a2 LIST \"\" \"%\"\r\n")
      .send("* LIST () \"/\" INBOX\r\na2 OK\r\n");
}

peers::ScriptedServer& select_inbox(peers::ScriptedServer& server) {
  return server.expect("a3 SELECT \"INBOX\"\r\n")
      .send("* 3 EXISTS\r\n* OK [UIDVALIDITY 5] UIDs valid\r\n* OK [UIDNEXT 4] next\r\na3 OK [READ-WRITE] Selected\r\n");
}

class Scripted : public ::testing::Test {
 protected:
  void start() {
    server_.start();
    account_ = sync_testing::save_account(home_.config_dir(),
                                          sync_testing::imap_account(kUser, server_.port(), Security::none), "carolpw");
  }

  // Closes the pooled connection without LOGOUT, so the script can end.
  std::string finish() {
    if (auto slot = imap::session_slot(state_->pool, account_.id)) {
      if (auto held = (*slot)->lock()) (*held)->reset();
    }
    return server_.finish();
  }

  tovra::testing::IsolatedHome home_;
  peers::ScriptedServer server_;
  std::shared_ptr<AppState> state_ = sync_testing::new_state(home_.config_dir());
  Account account_;
};

// The move without MOVE copies and marks; without UIDPLUS the folder is
// selected again and a plain EXPUNGE follows only when no message but the
// moved ones and the marks this program left before (under the folder's
// UIDVALIDITY) is marked. The marks still left are kept for the next time.
struct MoveFallbackCase {
  std::string name;
  std::string capabilities;
  LeftMarks earlier;          // kept in the cache before the move
  std::string removal_lines;  // client lines and server replies after the marking, by turns
  Removal removal;
  LeftMarks after;  // kept afterwards, UIDs in ascending order
};

// With UIDPLUS the originals are marked at once (a6).
const std::string kMarked = "a6 UID STORE 1:2 +FLAGS.SILENT (\\Deleted)\r\n|a6 OK Stored\r\n|";
// Without it the INBOX is selected again (a6) before they are marked, read as
// well (a7), and once more (a8) before the search (a9).
const std::string kSelectedAgain =
    "a6 SELECT \"INBOX\"\r\n|* 3 EXISTS\r\n* OK [UIDVALIDITY 5] UIDs valid\r\na6 OK [READ-WRITE] Selected\r\n|"
    "a7 UID STORE 1:2 +FLAGS.SILENT (\\Deleted \\Seen)\r\n|a7 OK Stored\r\n|"
    "a8 SELECT \"INBOX\"\r\n|* 3 EXISTS\r\n* OK [UIDVALIDITY 5] UIDs valid\r\na8 OK [READ-WRITE] Selected\r\n|";

class MoveFallback : public Scripted, public ::testing::WithParamInterface<MoveFallbackCase> {};

TEST_P(MoveFallback, CopiesMarksAndRemovesNothingElse) {
  const MoveFallbackCase& c = GetParam();
  select_inbox(sign_in(server_, c.capabilities))
      .expect("a4 UID MOVE 1:2 \"Archive\"\r\n")
      .send("a4 BAD Error in IMAP command UID MOVE: Unknown command\r\n")
      .expect("a5 UID COPY 1:2 \"Archive\"\r\n")
      .send("a5 OK [COPYUID 9 1:2 10:11] Copied\r\n");
  std::string_view lines = c.removal_lines;
  for (bool client = true; !lines.empty(); client = !client) {
    std::size_t end = lines.find('|');
    std::string piece(lines.substr(0, end));
    if (client) server_.expect(piece);
    else server_.send(piece);
    lines.remove_prefix(end == std::string_view::npos ? lines.size() : end + 1);
  }
  start();
  {
    auto cache = state_->cache.lock();
    ASSERT_TRUE(cache.ok());
    ASSERT_TRUE(save_left_marks(**cache, account_.id, "INBOX", c.earlier).ok());
  }
  Result<Removal> moved = move_on_server(*state_, account_, shown_now(*state_, account_, "INBOX", {2, 1}), "Archive");
  ASSERT_TRUE(moved.ok()) << moved.error();
  EXPECT_EQ(*moved, c.removal);
  EXPECT_EQ(finish(), "");
  auto cache = state_->cache.lock();
  ASSERT_TRUE(cache.ok());
  Result<LeftMarks> kept = load_left_marks(**cache, account_.id, "INBOX");
  ASSERT_TRUE(kept.ok()) << kept.error();
  std::sort(kept->uids.begin(), kept->uids.end());
  EXPECT_EQ(*kept, c.after);
  EXPECT_EQ(sync_testing::log_lines(home_.config_dir()).back(), "Moved 2 message(s) to Archive (" + account_.name + ")");
}

INSTANTIATE_TEST_SUITE_P(
    Servers, MoveFallback,
    ::testing::Values(
        MoveFallbackCase{"uidplus_expunges_just_those", "IMAP4rev1 UIDPLUS", {},
                         kMarked + "a7 UID EXPUNGE 1:2\r\n|* 1 EXPUNGE\r\n* 1 EXPUNGE\r\na7 OK\r\n", Removal::removed, {}},
        MoveFallbackCase{"uidplus_refused_leaves_them_marked", "IMAP4rev1 UIDPLUS", {},
                         kMarked + "a7 UID EXPUNGE 1:2\r\n|a7 NO Not now\r\n", Removal::left_marked, {}},
        MoveFallbackCase{"no_uidplus_and_only_these_marked", "IMAP4rev1", {},
                         kSelectedAgain + "a9 UID SEARCH DELETED\r\n|* SEARCH 2 1\r\na9 OK\r\n|a10 EXPUNGE\r\n|"
                                          "* 1 EXPUNGE\r\n* 1 EXPUNGE\r\na10 OK\r\n",
                         Removal::removed, {}},
        MoveFallbackCase{"no_uidplus_and_another_marked", "IMAP4rev1", {},
                         kSelectedAgain + "a9 UID SEARCH DELETED\r\n|* SEARCH 1 2 3\r\na9 OK\r\n",
                         Removal::left_marked, {5, {1, 2}}},
        MoveFallbackCase{"no_uidplus_and_ours_left_before", "IMAP4rev1", {5, {3}},
                         kSelectedAgain + "a9 UID SEARCH DELETED\r\n|* SEARCH 1 2 3\r\na9 OK\r\n|a10 EXPUNGE\r\n|"
                                          "* 1 EXPUNGE\r\n* 1 EXPUNGE\r\n* 1 EXPUNGE\r\na10 OK\r\n",
                         Removal::removed, {}},
        MoveFallbackCase{"no_uidplus_ours_left_before_and_another_marked", "IMAP4rev1", {5, {3, 9}},
                         kSelectedAgain + "a9 UID SEARCH DELETED\r\n|* SEARCH 1 2 3 4\r\na9 OK\r\n",
                         Removal::left_marked, {5, {1, 2, 3}}},  // 9 is no longer marked
        MoveFallbackCase{"no_uidplus_ours_under_an_old_uidvalidity", "IMAP4rev1", {4, {3}},
                         kSelectedAgain + "a9 UID SEARCH DELETED\r\n|* SEARCH 1 2 3\r\na9 OK\r\n",
                         Removal::left_marked, {5, {1, 2}}}),
    [](const auto& row) { return row.param.name; });

TEST_F(Scripted, MoveToAFolderTheServerLacksSaysSoByName) {
  select_inbox(sign_in(server_))
      .expect("a4 UID MOVE 3 \"Nope/Folder\"\r\n")
      .send("a4 BAD Unknown command\r\n")
      .expect("a5 UID COPY 3 \"Nope/Folder\"\r\n")
      .send("a5 NO [TRYCREATE] Mailbox doesn't exist: Nope/Folder\r\n");
  start();
  // The sentence ends there: the server's response code and its own words
  // tell a person nothing more.
  EXPECT_EQ(move_on_server(*state_, account_, shown_now(*state_, account_, "INBOX", {3}), "Nope/Folder").error(),
            "could not move to Nope/Folder: not found on the server");
  EXPECT_EQ(finish(), "");
}

TEST_F(Scripted, MoveFallbackFailureAfterTheCopyIsNotRepeated) {
  // The copies exist once UID COPY has gone out: running the move again on a
  // new connection would file them twice, so the failure is final.
  select_inbox(sign_in(server_))
      .expect("a4 UID MOVE 3 \"Archive\"\r\n")
      .send("a4 NO Refused\r\n")
      .expect("a5 UID COPY 3 \"Archive\"\r\n")
      .send("a5 OK Copied\r\n")
      .expect("a6 SELECT \"INBOX\"\r\n")
      .send("* 3 EXISTS\r\n* OK [UIDVALIDITY 5] UIDs valid\r\na6 OK [READ-WRITE] Selected\r\n")
      .expect("a7 UID STORE 3 +FLAGS.SILENT (\\Deleted \\Seen)\r\n")
      .send("a7 NO [READ-ONLY] Mailbox is read-only\r\n");
  start();
  EXPECT_EQ(move_on_server(*state_, account_, shown_now(*state_, account_, "INBOX", {3}), "Archive").error(),
            "could not tidy up after the move: [READ-ONLY] Mailbox is read-only");
  EXPECT_EQ(finish(), "");
  EXPECT_TRUE(sync_testing::log_lines(home_.config_dir()).size() <= 1u);  // one connection, no "Moved"
}

TEST_F(Scripted, CopyWhoseReplyIsLostIsNotRepeated) {
  select_inbox(sign_in(server_))
      .expect("a4 UID MOVE 3 \"Archive\"\r\n")
      .send("a4 NO Refused\r\n")
      .expect("a5 UID COPY 3 \"Archive\"\r\n")
      .close();
  start();
  Result<Removal> moved = move_on_server(*state_, account_, shown_now(*state_, account_, "INBOX", {3}), "Archive");
  ASSERT_FALSE(moved.ok());
  EXPECT_EQ(moved.error().find("reconnecting"), std::string::npos) << moved.error();
  EXPECT_EQ(finish(), "");
}

TEST_F(Scripted, AppendWhoseReplyIsLostIsNotRepeated) {
  // The server may have filed the copy before the connection dropped.
  sign_in(server_)
      .expect("a3 APPEND \"Sent\" (\\Seen) {5}\r\n")
      .send("+ Ready\r\n")
      .expect("Hello\r\n")
      .close();
  start();
  Status filed = pool_append_sent_copy(*state_, account_, "carolpw", "Sent", "Hello");
  ASSERT_FALSE(filed.ok());
  EXPECT_EQ(filed.error().find("reconnecting"), std::string::npos) << filed.error();
  EXPECT_EQ(finish(), "");
}

// The server may have moved the message before the connection went: the
// move is not sent again, and the user is told it was cut off.
TEST_F(Scripted, MoveWhoseConnectionWasLostIsNotSentAgain) {
  select_inbox(sign_in(server_)).expect("a4 UID MOVE 3 \"Archive\"\r\n").close();
  start();
  Result<Removal> moved = move_on_server(*state_, account_, shown_now(*state_, account_, "INBOX", {3}), "Archive");
  EXPECT_EQ(moved.error(), "could not move to Archive: connection closed by the server");
  EXPECT_EQ(finish(), "");
  EXPECT_EQ(server_.extra_connections(), 0u);
}

TEST_F(Scripted, PermanentDeleteWithoutUidplusLeavesThemMarkedBesideAnotherClientsMark) {
  select_inbox(sign_in(server_))
      .expect("a4 SELECT \"INBOX\"\r\n")
      .send("* 3 EXISTS\r\n* OK [UIDVALIDITY 5] UIDs valid\r\na4 OK [READ-WRITE] Selected\r\n")
      .expect("a5 UID STORE 2 +FLAGS.SILENT (\\Deleted \\Seen)\r\n")
      .send("a5 OK Stored\r\n")
      .expect("a6 SELECT \"INBOX\"\r\n")
      .send("* 3 EXISTS\r\n* OK [UIDVALIDITY 5] UIDs valid\r\na6 OK [READ-WRITE] Selected\r\n")
      .expect("a7 UID SEARCH DELETED\r\n")
      .send("* SEARCH 2 3\r\na7 OK\r\n");  // 3 was marked by someone else: no EXPUNGE
  start();
  {
    auto lists = state_->folder_lists.lock();
    (**lists)[account_.id]["trash"] = "INBOX";
  }
  Result<Removal> deleted = delete_on_server(*state_, account_, shown_now(*state_, account_, "INBOX", {2}));
  ASSERT_TRUE(deleted.ok()) << deleted.error();
  EXPECT_EQ(*deleted, Removal::left_marked);
  EXPECT_EQ(finish(), "");
  EXPECT_EQ(left_marked_note(1, "INBOX"),
            "1 message(s) stay in INBOX marked as deleted and are no longer shown: this server can only remove "
            "them together with other messages marked there");
}

TEST_F(Scripted, PermanentDeleteWhoseUidExpungeIsRefusedFailsAndSendsNoPlainExpunge) {
  select_inbox(sign_in(server_, "IMAP4rev1 UIDPLUS"))
      .expect("a4 UID STORE 2 +FLAGS.SILENT (\\Deleted)\r\n")
      .send("a4 OK Stored\r\n")
      .expect("a5 UID EXPUNGE 2\r\n")
      .send("a5 BAD Unknown command\r\n");
  start();
  {
    auto lists = state_->folder_lists.lock();
    (**lists)[account_.id]["trash"] = "INBOX";
  }
  EXPECT_EQ(delete_on_server(*state_, account_, shown_now(*state_, account_, "INBOX", {2})).error(),
            "could not finish deleting: the server did not accept the command: Unknown command");
  EXPECT_EQ(finish(), "");
}

TEST_F(Scripted, FailedTrashLookupFailsTheDeleteInsteadOfExpunging) {
  sign_in(server_).expect("a3 LIST \"\" \"*\"\r\n").send("a3 NO [SERVERBUG] Internal error\r\n");
  start();
  Result<Removal> deleted = delete_on_server(*state_, account_, shown_now(*state_, account_, "INBOX", {2}));
  EXPECT_EQ(deleted.error().rfind("could not find the Trash folder: ", 0), 0u) << deleted.error();
  EXPECT_EQ(finish(), "");  // no STORE, no EXPUNGE
}

class BodyTrim : public tovra::testing::CacheTest {
 protected:
  void insert_body(const std::string& account, const std::string& folder, std::int64_t uid, std::int64_t fetched_at) {
    auto s = db_.prepare("INSERT INTO bodies (account_id, folder, uid, raw, fetched_at) VALUES (?1, ?2, ?3, x'00', ?4)");
    s->bind(1, account).bind(2, folder).bind(3, uid).bind(4, fetched_at);
    ASSERT_TRUE(s->run().ok());
  }
};

TEST_F(BodyTrim, KeepsTheNewestImapBodiesAndEveryPop3Download) {
  for (std::int64_t uid = 1; uid <= 2005; ++uid) insert_body("imap", uid % 2 ? "INBOX" : "Work", uid, 1000 + uid);
  for (std::int64_t uid = 1; uid <= 10; ++uid) {
    insert_body("pop", "INBOX", uid, uid);  // older than every IMAP body
    auto s = db_.prepare("INSERT INTO pop_seen (account_id, uidl, uid) VALUES ('pop', ?1, ?2)");
    s->bind(1, "uidl-" + std::to_string(uid)).bind(2, uid);
    ASSERT_TRUE(s->run().ok());
  }
  ASSERT_TRUE(trim_bodies(db_, kKeptBodies).ok());
  EXPECT_EQ(tovra::testing::scalar(db_, "SELECT COUNT(*) FROM bodies WHERE account_id='imap'"), 2000);
  EXPECT_EQ(tovra::testing::scalar(db_, "SELECT MIN(uid) FROM bodies WHERE account_id='imap'"), 6);
  EXPECT_EQ(tovra::testing::scalar(db_, "SELECT COUNT(*) FROM bodies WHERE account_id='pop'"), 10);
}

}  // namespace
}  // namespace tovra
