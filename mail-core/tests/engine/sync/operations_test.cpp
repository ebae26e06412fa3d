// Message bodies and the server-side operations against Dovecot: opening a
// message and its cache hit, search, flags, move, delete to and from Trash,
// filing sent copies and drafts, and the log lines.

#include <gtest/gtest.h>

#include "engine/cache/cache_fixture.hpp"
#include "engine/sync/append.hpp"
#include "engine/sync/delete.hpp"
#include "engine/sync/flags.hpp"
#include "engine/sync/load_message_body.hpp"
#include "engine/sync/move.hpp"
#include "engine/sync/search.hpp"
#include "engine/sync/sync_fixture.hpp"
#include "engine/sync/sync_folder.hpp"

namespace tovra {
namespace {

using testing::shown_now;
using testing::shown_one;

using sync_testing::DovecotTest;
using sync_testing::message;

// The helpers that list a folder go through sync_folder, so each call asks the server and also
// refreshes the cached rows. cached_rows reads the cache alone. The order of the calls therefore
// matters in the tests: what an operation did to the cache has to be checked before the next
// listing. The listing helpers throw on failure because gtest's ASSERT macros cannot be used in a
// function that returns a value; gtest reports the exception as a failed test.
class ServerOperations : public DovecotTest {
 protected:
  // Delivers messages and synchronises the Inbox; returns the UIDs oldest first.
  std::vector<std::uint32_t> inbox_with(const std::vector<std::string>& subjects) {
    // The day goes up with each subject, so the order by date agrees with the order of delivery,
    // whichever of the two a listing sorts by.
    int day = 1;
    for (const std::string& subject : subjects) {
      deliver("INBOX", message("Ann <ann@example.test>", subject,
                               "Mon, " + std::to_string(day++) + " Jan 2024 10:00:00 +0000"));
    }
    return folder_uids("INBOX");
  }
  // sync_folder lists the newest row first; walking it backwards puts the oldest UID at index 0
  // and the one delivered last at back().
  std::vector<std::uint32_t> folder_uids(const std::string& folder) {
    auto rows = sync_folder(*state_, account_, folder, 500);
    if (!rows) throw std::runtime_error(rows.error());
    std::vector<std::uint32_t> uids;
    for (auto it = rows->rbegin(); it != rows->rend(); ++it) uids.push_back(it->uid);
    return uids;
  }
  std::vector<std::string> folder_subjects(const std::string& folder) {
    auto rows = sync_folder(*state_, account_, folder, 500);
    if (!rows) throw std::runtime_error(rows.error());
    std::vector<std::string> out;
    for (const Envelope& e : *rows) out.push_back(e.subject);
    return out;
  }
  std::vector<Envelope> folder_rows(const std::string& folder) {
    auto rows = sync_folder(*state_, account_, folder, 500);
    if (!rows) throw std::runtime_error(rows.error());
    return *rows;
  }
  // A read of the cache that fails also gives 0, the same as an empty folder.
  std::size_t cached_rows(const std::string& folder) {
    auto rows = cached_envelopes(cache(), account_.id, folder, 500);
    return rows ? rows->size() : 0;
  }
};

TEST_F(ServerOperations, BodyIsFetchedOnceThenOpenedFromTheCache) {
  deliver("INBOX", message("Ann <ann@example.test>", "hello", "Mon, 01 Jan 2024 10:00:00 +0000",
                           "Content-Type: text/html; charset=utf-8\r\n",
                           "<p>Remote <img src=\"https://x.test/a.png\"> here.</p>\r\n"));
  // This listing brings the message's row into the cache, and its UID is what every later open in
  // the test is based on.
  std::uint32_t uid = folder_uids("INBOX").front();
  // The last argument says whether remote images are wanted. With false, the single img of the
  // body is held back and counted in blocked_images.
  auto view = load_message_body(*state_, account_, shown_one(*state_, account_, "INBOX", uid), false);
  ASSERT_TRUE(view.ok()) << view.error();
  EXPECT_EQ(view->envelope.subject, "hello");
  EXPECT_EQ(view->envelope.account_id, account_.id);
  EXPECT_EQ(view->envelope.uid, uid);
  EXPECT_EQ(view->blocked_images, 1u);
  // The raw message must be in the cache now, because the opens by the paused account below have
  // nothing else to read from.
  auto raw = load_cached_body(cache(), account_.id, "INBOX", uid);
  ASSERT_TRUE(raw.has_value());
  EXPECT_NE(raw->find("Subject: hello"), std::string::npos);
  // BODY.PEEK leaves the message unread.
  EXPECT_FALSE(folder_rows("INBOX").front().seen);

  // A paused account cannot reach the server, yet the cached message opens.
  Account paused = account_;
  // The copy keeps the account's id, so it finds the same cached rows and bodies; only the way to
  // the server is closed.
  paused.paused = true;
  auto again = load_message_body(*state_, paused, shown_one(*state_, paused, "INBOX", uid), true);
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(again->envelope.subject, "hello");
  EXPECT_EQ(again->blocked_images, 0u);  // asked for remote images
  // The setting is written to the configuration folder after the state was opened, and the next
  // open has to heed it. That open passes false again, so only the setting can explain a count of
  // 0.
  Settings settings = load_settings(config_dir());
  settings.load_remote_images = true;
  ASSERT_TRUE(save_settings(config_dir(), settings).ok());
  auto by_setting = load_message_body(*state_, paused, shown_one(*state_, paused, "INBOX", uid), false);
  ASSERT_TRUE(by_setting.ok());
  EXPECT_EQ(by_setting->blocked_images, 0u);  // the setting allows them too
  // Only one message was delivered, so uid + 1 has no cached body. The open must turn to the
  // server, and there the pause refuses it.
  EXPECT_EQ(load_message_body(*state_, paused,
      shown_one(*state_, paused, "INBOX", uid + 1), false).error(), paused.name + " is paused");
  // The same uncached UID on an account that is not paused shows that the POP3 refusal comes from
  // the account's kind.
  Account pop = account_;
  pop.incoming.kind = IncomingKind::pop3;
  EXPECT_EQ(load_message_body(*state_, pop, shown_one(*state_, pop, "INBOX", uid + 1), false).error(),
            pop.name + " is a POP3 account \xE2\x80\x94 it has no server-side folders");

  // A UID at or above UIDNEXT was never given out.
  Result<MessageView> never = load_message_body(*state_, account_,
      shown_one(*state_, account_, "INBOX", uid + 100), false);
  // The failure has a kind of its own besides the text, so a caller can tell a message that does
  // not exist from a lost connection without reading the words.
  EXPECT_EQ(never.error(), "no message with UID " + std::to_string(uid + 100) + " in folder INBOX");
  EXPECT_EQ(never.kind(), FailureKind::not_found);
}

TEST_F(ServerOperations, SearchKeepsTheHighestUidsAndReadsNonAsciiText) {
  deliver("INBOX", message("Ann <ann@example.test>", "apples", "Mon, 01 Jan 2024 10:00:00 +0000"));
  deliver("INBOX", message("Ann <ann@example.test>", "pears", "Tue, 02 Jan 2024 10:00:00 +0000"));
  // The body's string is split after \x9F because a hex escape takes in every hex digit that
  // follows, and the e of the word is one.
  deliver("INBOX", message("Bob <bob@example.test>", "apples again", "Wed, 03 Jan 2024 10:00:00 +0000", "",
                           "Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln\r\n"));
  // quote_imap_string only escapes what stands between the quotes; the caller writes the quotes
  // around it.
  auto from_ann = search_on_server(*state_, account_, "INBOX", "FROM \"" + quote_imap_string("ann@example.test") + "\"", 10);
  ASSERT_TRUE(from_ann.ok()) << from_ann.error();
  ASSERT_EQ(from_ann->size(), 2u);
  EXPECT_EQ(from_ann->front().subject, "pears");
  EXPECT_EQ(from_ann->front().account_id, account_.id);

  // Two subjects hold the word apples, those of the first and the third message. With room for one
  // row, the third is kept because its UID is higher.
  auto newest = search_on_server(*state_, account_, "INBOX", "SUBJECT apples", 1);
  ASSERT_TRUE(newest.ok()) << newest.error();
  ASSERT_EQ(newest->size(), 1u);
  EXPECT_EQ(newest->front().subject, "apples again");
  // A limit of 0 is a valid request with an empty answer, even though ALL matches three messages.
  auto none = search_on_server(*state_, account_, "INBOX", "ALL", 0);
  ASSERT_TRUE(none.ok()) << none.error();
  EXPECT_TRUE(none->empty());

  // The second form puts the non-ASCII text inside parentheses with another key after it, so the
  // group has to survive being split around the literal.
  for (std::string criteria : {"BODY \"K\xC3\xB6ln\"", "(BODY \"K\xC3\xB6ln\") SUBJECT apples"}) {
    auto utf8 = search_on_server(*state_, account_, "INBOX", criteria, 10);
    ASSERT_TRUE(utf8.ok()) << utf8.error();
    ASSERT_EQ(utf8->size(), 1u);
    EXPECT_EQ(utf8->front().subject, "apples again");
  }

  // A line break would end the IMAP command early, so this text is refused with a message of its
  // own. The unknown key below fails under the general prefix; rfind from position 0 compares just
  // that prefix and leaves the rest of the text open.
  EXPECT_EQ(search_on_server(*state_, account_, "INBOX", "TEXT \"a\r\nb\"", 10).error(),
            "the search text contains a line break or NUL character");
  EXPECT_EQ(search_on_server(*state_, account_, "INBOX", "NONSENSE", 10).error().rfind("search failed: ", 0), 0u);
  // Nothing in this test synchronises the folder, so a cached row could only have come from a
  // search.
  EXPECT_TRUE(cached_rows("INBOX") == 0);  // search writes nothing to the cache
}

TEST_F(ServerOperations, FlagsAreSetAndClearedOnTheServer) {
  std::vector<std::uint32_t> uids = inbox_with({"one", "two", "three"});
  // The UIDs run oldest first and the rows below newest first: uids[0] is "one" and shows up as
  // rows[2], uids[2] is "three" and shows up as rows[0]. "two" is index 1 in both.
  ASSERT_TRUE(store_flags_on_server(*state_, account_,
      shown_now(*state_, account_, "INBOX", {uids[0], uids[2]}), "\\Flagged", true).ok());
  ASSERT_TRUE(store_flags_on_server(*state_, account_,
      shown_now(*state_, account_, "INBOX", {uids[1]}), "\\Seen", true).ok());
  std::vector<Envelope> rows = folder_rows("INBOX");  // newest first
  EXPECT_TRUE(rows[0].flagged && rows[2].flagged && !rows[1].flagged);
  EXPECT_TRUE(rows[1].seen && !rows[0].seen);
  ASSERT_TRUE(store_flags_on_server(*state_, account_,
      shown_now(*state_, account_, "INBOX", {uids[0]}), "\\Flagged", false).ok());
  EXPECT_FALSE(folder_rows("INBOX")[2].flagged);
  // No messages is a success with nothing to do, so callers need not check for an empty selection
  // first.
  EXPECT_TRUE(store_flags_on_server(*state_, account_, shown_now(*state_, account_, "INBOX", {}), "\\Seen", true).ok());
  EXPECT_EQ(store_flags_on_server(*state_, account_,
      shown_now(*state_, account_, "INBOX", {uids[0]}), "Seen\r\n", true).error(),
            "could not update the message: invalid flag \"Seen\r\n\"");

  // A POP3 account keeps its flags in the cache only: no server, no refusal.
  Account pop = account_;
  pop.incoming.kind = IncomingKind::pop3;
  // Names under .invalid never resolve, and the account is paused as well, so the call can only
  // succeed if it does not try to connect.
  pop.incoming.host = "unreachable.invalid";
  pop.paused = true;
  EXPECT_TRUE(store_flags_on_server(*state_, pop, shown_now(*state_, pop, "INBOX", {1}), "\\Flagged", false).ok());
}

TEST_F(ServerOperations, MoveFilesTheMessagesAndForgetsTheirRows) {
  std::vector<std::uint32_t> uids = inbox_with({"one", "two", "three"});
  // uids[1] is given twice on purpose: two messages move, one stays, and the repeat must not make
  // the move fail.
  ASSERT_TRUE(move_on_server(*state_, account_,
      shown_now(*state_, account_, "INBOX", {uids[0], uids[1], uids[1]}), "Archive").ok());
  // This is checked before any new listing, because a listing refreshes the cache and would hide
  // whether the move itself dropped the rows.
  EXPECT_EQ(cached_rows("INBOX"), 1u);
  EXPECT_EQ(folder_subjects("INBOX"), std::vector<std::string>{"three"});
  EXPECT_EQ(folder_subjects("Archive"), (std::vector<std::string>{"two", "one"}));
  // The log counts the UIDs as given, repeats included.
  EXPECT_EQ(sync_testing::log_lines(config_dir()).back(), "Moved 3 message(s) to Archive (" + account_.name + ")");
  // The same holds here: the cached row is counted straight after the failed move, with no listing
  // in between.
  auto missing = move_on_server(*state_, account_, shown_now(*state_, account_, "INBOX", {uids[2]}), "Nowhere");
  EXPECT_EQ(missing.error(), "could not move to Nowhere: not found on the server");
  EXPECT_EQ(cached_rows("INBOX"), 1u);  // a failed move leaves the cache alone

  Account pop = account_;
  pop.incoming.kind = IncomingKind::pop3;
  EXPECT_EQ(move_on_server(*state_, pop, shown_now(*state_, pop, "INBOX", {1}), "Archive").error(),
            pop.name + " is a POP3 account \xE2\x80\x94 it has no server-side folders");
}

TEST_F(ServerOperations, DeleteMovesToTrashAndFromTrashDeletesForGood) {
  std::vector<std::uint32_t> uids = inbox_with({"one", "two"});
  ASSERT_TRUE(delete_on_server(*state_, account_, shown_now(*state_, account_, "INBOX", {uids[0]})).ok());
  EXPECT_EQ(folder_subjects("INBOX"), std::vector<std::string>{"two"});
  // A message gets a new UID in the folder it is moved to, so the UIDs for the second delete are
  // read from Trash; uids[0] counts in the Inbox only.
  std::vector<std::uint32_t> trash = folder_uids("Trash");
  ASSERT_EQ(folder_subjects("Trash"), std::vector<std::string>{"one"});
  // The listings of three lines above ran after the delete, so this also relies on them adding no
  // log line over the pooled session.
  EXPECT_EQ(sync_testing::log_lines(config_dir()).back(), "Deleted 1 message(s) from INBOX (" + account_.name + ")");

  // Inside Trash (its name in other letter case too) the delete is for good.
  ASSERT_TRUE(delete_on_server(*state_, account_, shown_now(*state_, account_, "Trash", trash)).ok());
  EXPECT_TRUE(folder_subjects("Trash").empty());
  EXPECT_EQ(cached_rows("Trash"), 0u);

  // Another message marked \Deleted in the same folder is not expunged with them.
  std::vector<std::uint32_t> left = folder_uids("INBOX");
  // left was read before this delivery and holds only "two"; now holds "two" and "three". The
  // delete below is given left, while "three" merely carries the mark.
  deliver("INBOX", message("Ann <ann@example.test>", "three", "Wed, 03 Jan 2024 10:00:00 +0000"));
  std::vector<std::uint32_t> now = folder_uids("INBOX");
  ASSERT_TRUE(store_flags_on_server(*state_, account_,
      shown_now(*state_, account_, "INBOX", {now.back()}), "\\Deleted", true).ok());
  // The copy has the same id, and the Trash name is changed in the shared state under that id, so
  // the Inbox itself becomes the account's Trash and a delete there is for good.
  Account no_trash = account_;
  {
    // The inner block gives the lock back before the delete runs.
    auto lists = state_->folder_lists.lock();
    (**lists)[account_.id]["trash"] = "inbox";  // the same folder as far as case goes
  }
  ASSERT_TRUE(delete_on_server(*state_, no_trash, shown_now(*state_, no_trash, "INBOX", left)).ok());
  // It is still on the server, marked: read again, it is kept with its mark
  // and, like every marked row, never listed.
  EXPECT_TRUE(folder_rows("INBOX").empty());
  // The table is asked directly because the listing leaves marked rows out. It has to come after
  // folder_rows, which reads the message back from the server.
  EXPECT_EQ(tovra::testing::scalar(cache(), "SELECT COUNT(*) FROM envelopes WHERE folder = 'INBOX' AND "
                                            "subject = 'three' AND (flags & 16) <> 0"),
            1);

  // POP3: only the cached rows go, with no log line.
  std::size_t lines = sync_testing::log_lines(config_dir()).size();
  Account pop = account_;
  pop.incoming.kind = IncomingKind::pop3;
  ASSERT_TRUE(delete_on_server(*state_, pop, shown_now(*state_, pop, "INBOX", {now.back()})).ok());
  EXPECT_EQ(cached_rows("INBOX"), 0u);
  EXPECT_EQ(sync_testing::log_lines(config_dir()).size(), lines);
}

TEST_F(ServerOperations, SentCopiesAndDraftsAreFiledWithTheirFlags) {
  std::string sent = message("Me <" + user_ + ">", "sent-copy", "Mon, 01 Jan 2024 10:00:00 +0000");
  std::string draft = message("Me <" + user_ + ">", "draft-copy", "Mon, 01 Jan 2024 11:00:00 +0000");
  // The two calls differ in the flags they set: a sent copy is filed as read, a draft as read and
  // as a draft.
  ASSERT_TRUE(append_sent_copy(*state_, account_, "Sent", sent).ok());
  ASSERT_TRUE(append_draft(*state_, account_, "Drafts", draft).ok());
  std::vector<Envelope> sent_rows = folder_rows("Sent");
  ASSERT_EQ(sent_rows.size(), 1u);
  EXPECT_TRUE(sent_rows[0].seen);
  EXPECT_FALSE(sent_rows[0].draft);
  std::vector<Envelope> drafts = folder_rows("Drafts");
  ASSERT_EQ(drafts.size(), 1u);
  EXPECT_TRUE(drafts[0].seen && drafts[0].draft);
  auto body = load_message_body(*state_, account_, shown_one(*state_, account_, "Sent", sent_rows[0].uid), false);
  ASSERT_TRUE(body.ok());
  // The whole text is compared, so the copy must come back from the server byte for byte as it was
  // appended.
  EXPECT_EQ(*load_cached_body(cache(), account_.id, "Sent", sent_rows[0].uid), sent);

  // The folder was never made. Only the start of the error is compared, and the full text is
  // printed if that differs.
  auto refused = append_draft(*state_, account_, "No Such Folder", draft);
  EXPECT_EQ(refused.error().rfind("could not save to No Such Folder: ", 0), 0u) << refused.error();
}

}  // namespace
}  // namespace tovra
