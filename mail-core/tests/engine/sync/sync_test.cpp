// Folder synchronisation against Dovecot: the first window, new mail, flags
// changed and messages expunged by another client, an emptied folder, a new
// UIDVALIDITY, and the senders counted once per message.

#include "engine/sync/sync_folder.hpp"

#include <gtest/gtest.h>

#include "engine/sync/flags.hpp"
#include "engine/sync/load_folder_messages.hpp"
#include "engine/sync/delete.hpp"
#include "engine/imap/folders.hpp"
#include "engine/sync/sync_fixture.hpp"
#include "engine/cache/sqlite.hpp"
#include "store/contacts.hpp"

namespace tovra {
namespace {

using testing::shown_now;

using sync_testing::DovecotTest;
using sync_testing::message;

// Keeps the order of the input, so comparing the result with a list checks the sorting as well as
// the contents.
std::vector<std::string> subjects(const std::vector<Envelope>& envelopes) {
  std::vector<std::string> out;
  for (const Envelope& e : envelopes) out.push_back(e.subject);
  return out;
}

// The query must take the account id as ?1 and return a number in its first column. A failed
// prepare or a missing row throws, so a broken statement can't pass for a count of 0.
std::int64_t count(CacheConnection& db, const std::string& sql, const std::string& account_id) {
  auto s = db.prepare(sql);
  if (!s) throw std::runtime_error(s.error());
  s->bind(1, account_id);
  auto row = s->step();
  if (!row || !*row) throw std::runtime_error("no row");
  return s->column_int64(0);
}

// Gives the tests a way in, sync(), and three places to look afterwards: the cached envelopes, the
// contacts table in the cache and the address book under the config directory. The two contact
// records are read separately because they can differ, as they do for the account's own address.
class FolderSync : public DovecotTest {
 protected:
  // Delivered oldest first, so a newest-first result is the reverse of this order. Ann writes
  // twice and Bob once, which gives their counts different values. The last argument makes "third"
  // arrive already read, while the other two arrive unread.
  void deliver_three() {
    deliver("INBOX", message("Ann <ann@example.test>", "first", "Mon, 01 Jan 2024 10:00:00 +0000"));
    deliver("INBOX", message("Bob <bob@example.test>", "second", "Tue, 02 Jan 2024 10:00:00 +0000"));
    deliver("INBOX", message("Ann <ann@example.test>", "third", "Wed, 03 Jan 2024 10:00:00 +0000"), true);
  }
  // Passes account_ as it stands at the call, so a test can change its settings between two
  // synchronisations.
  Result<std::vector<Envelope>> sync(std::uint32_t window = 200) {
    return sync_folder(*state_, account_, "INBOX", window);
  }
  // Reads the cache alone, to compare with what sync() returned. It throws on an error so that a
  // failed read isn't taken for an empty folder.
  std::vector<Envelope> cached(std::uint32_t limit = 200) {
    auto rows = cached_envelopes(cache(), account_.id, "INBOX", limit);
    if (!rows) throw std::runtime_error(rows.error());
    return *rows;
  }
  // The count kept in the cache database. An address without a row gives 0.
  std::int64_t seen_count(const std::string& address) {
    auto s = cache().prepare("SELECT seen_count FROM contacts WHERE account_id=?1 AND address=?2");
    s->bind(1, account_.id).bind(2, address);
    auto row = s->step();
    return row.ok() && *row ? s->column_int64(0) : 0;
  }
  // The count kept in the address book, loaded afresh on each call so that it shows what the last
  // synchronisation wrote. An address that no contact has gives 0.
  std::uint32_t book_count(const std::string& address) {
    for (const Contact& c : load_contacts(resolve_contacts_path(config_dir()))) {
      if (contact_has_address(c, address)) return c.message_count;
    }
    return 0;
  }
};

TEST_F(FolderSync, FirstSyncStoresTheWindowNewestFirstWithFolderStateAndSenders) {
  deliver_three();
  auto fetched = sync();
  ASSERT_TRUE(fetched.ok()) << fetched.error();
  EXPECT_EQ(subjects(*fetched), (std::vector<std::string>{"third", "second", "first"}));
  const Envelope& third = fetched->front();
  EXPECT_EQ(third.account_id, account_.id);
  EXPECT_EQ(third.folder, "INBOX");
  EXPECT_TRUE(third.seen);
  // back() is "first", the oldest message, delivered without the read flag.
  EXPECT_FALSE(fetched->back().seen);
  EXPECT_EQ(third.from.address, "ann@example.test");
  EXPECT_EQ(third.message_id, "third@example.test");
  EXPECT_GT(third.size, 0u);
  EXPECT_EQ(subjects(cached()), subjects(*fetched));

  auto state = load_folder_state(cache(), account_.id, "INBOX");
  ASSERT_TRUE(state.ok() && state->has_value());
  EXPECT_EQ((*state)->total, 3u);
  // IMAP doesn't allow a UIDVALIDITY of 0, so a 0 here would mean that the server's value was
  // never stored.
  EXPECT_NE((*state)->uid_validity, 0u);
  // Three messages in a new mailbox take the UIDs 1, 2 and 3, which leaves 4 as the next.
  EXPECT_EQ((*state)->uid_next, 4u);
  EXPECT_EQ(seen_count("ann@example.test"), 2);
  EXPECT_EQ(book_count("ann@example.test"), 2u);
  EXPECT_EQ(book_count("bob@example.test"), 1u);

  // A window smaller than the folder: only the newest messages, while the
  // cache keeps the rows of the account's sync window; it is pruned only
  // outside the larger of the two.
  auto newest = sync(2);
  ASSERT_TRUE(newest.ok()) << newest.error();
  EXPECT_EQ(subjects(*newest), (std::vector<std::string>{"third", "second"}));
  EXPECT_EQ(subjects(cached()), (std::vector<std::string>{"third", "second", "first"}));
  // The larger of the two windows is now max(2, 1) = 2, so the row of "first" is pruned. In the
  // call before, the account's own window was the larger one and kept that row, though only two
  // messages were asked for.
  account_.sync.window = 1;
  ASSERT_TRUE(sync(2).ok());
  EXPECT_EQ(subjects(cached()), (std::vector<std::string>{"third", "second"}));
}

TEST_F(FolderSync, ResyncAddsNewMailAndCountsEachSenderOnce) {
  deliver_three();
  ASSERT_TRUE(sync().ok());
  deliver("INBOX", message("Carl <carl@example.test>", "fourth", "Thu, 04 Jan 2024 10:00:00 +0000"));
  // The account's own address is counted in the cache but not noted in the book.
  deliver("INBOX", message("Me <" + user_ + ">", "fifth", "Fri, 05 Jan 2024 10:00:00 +0000"));
  auto fetched = sync();
  ASSERT_TRUE(fetched.ok()) << fetched.error();
  EXPECT_EQ(subjects(*fetched), (std::vector<std::string>{"fifth", "fourth", "third", "second", "first"}));
  EXPECT_EQ(subjects(cached()), subjects(*fetched));
  ASSERT_TRUE(sync().ok());
  // Three synchronisations, yet every message counted once.
  EXPECT_EQ(seen_count("ann@example.test"), 2);
  EXPECT_EQ(book_count("ann@example.test"), 2u);
  EXPECT_EQ(seen_count("carl@example.test"), 1);
  EXPECT_EQ(book_count("carl@example.test"), 1u);
  EXPECT_EQ(seen_count(user_), 1);
  EXPECT_EQ(book_count(user_), 0u);
}

TEST_F(FolderSync, FlagsChangedAndMessagesExpungedElsewhereAreSeenByTheNextSync) {
  deliver_three();
  auto first = sync();
  ASSERT_TRUE(first.ok()) << first.error();
  // The list is newest first: back() is "first" and index 1 is "second". The UIDs are taken now,
  // while both messages are still in the folder.
  std::uint32_t uid_first = first->back().uid, uid_second = (*first)[1].uid;

  auto other = other_client();
  ASSERT_TRUE(store_flags_on_server(*other, other_account_,
      shown_now(*other, other_account_, "INBOX", {uid_first}), "\\Flagged", true).ok());
  ASSERT_TRUE(store_flags_on_server(*other, other_account_,
      shown_now(*other, other_account_, "INBOX", {uid_first}), "\\Seen", true).ok());
  ASSERT_TRUE(delete_on_server(*other, other_account_,
      shown_now(*other, other_account_, "INBOX", {uid_second})).ok());  // to Trash
  imap::forget_session(*other, other_account_.id);

  auto again = sync();
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(subjects(*again), (std::vector<std::string>{"third", "first"}));
  std::vector<Envelope> rows = cached();
  // An ASSERT, because the checks below index rows[0] and rows[1] and need both to exist.
  ASSERT_EQ(subjects(rows), (std::vector<std::string>{"third", "first"}));
  EXPECT_TRUE(rows[1].flagged);
  EXPECT_TRUE(rows[1].seen);
  // "third" wasn't touched by the other client, so the new flag must not spread to it.
  EXPECT_FALSE(rows[0].flagged);
}

TEST_F(FolderSync, AFolderEmptiedElsewhereLosesItsCachedRows) {
  deliver_three();
  auto first = sync();
  ASSERT_TRUE(first.ok()) << first.error();
  std::vector<std::uint32_t> uids;
  for (const Envelope& e : *first) uids.push_back(e.uid);
  auto other = other_client();
  ASSERT_TRUE(delete_on_server(*other, other_account_, shown_now(*other, other_account_, "INBOX", uids)).ok());
  imap::forget_session(*other, other_account_.id);

  auto emptied = sync();
  ASSERT_TRUE(emptied.ok()) << emptied.error();
  EXPECT_TRUE(emptied->empty());
  // A synchronisation that has no message to fetch must still remove the old rows, or the folder
  // would go on showing deleted mail.
  EXPECT_TRUE(cached().empty());
  // A page request on the empty folder asks the server again and finds nothing.
  auto page = load_folder_messages(*state_, account_, "INBOX", 50, false);
  ASSERT_TRUE(page.ok()) << page.error();
  EXPECT_TRUE(page->empty());
}

// A UID names a message only together with the folder's UIDVALIDITY. Once the folder is recreated,
// the same number can belong to another message, so nothing cached under the old value may be
// kept. The test leaves an envelope, a body and an extra row behind to check this.
TEST_F(FolderSync, ANewUidValidityDropsTheFolderRowsAndBodies) {
  server_.create_folder(user_, "Work");
  deliver("Work", message("Ann <ann@example.test>", "old", "Mon, 01 Jan 2024 10:00:00 +0000"));
  auto first = sync_folder(*state_, account_, "Work", 50);
  ASSERT_TRUE(first.ok()) << first.error();
  ASSERT_EQ(first->size(), 1u);
  ASSERT_TRUE(store_body(cache(), account_.id, "Work", first->front().uid, "old body").ok());
  // A row that the new window will not hold, under the UID the new message gets.
  Envelope stale = first->front();
  // No message on the server has UID 77, so no fetched envelope can overwrite this row. It
  // disappears only if the synchronisation removes it.
  stale.uid = 77;
  stale.subject = "stale";
  ASSERT_TRUE(upsert_envelopes(cache(), {stale}).ok());

  // Another client deletes and recreates the folder: new UIDVALIDITY, UIDs from 1.
  auto other = other_client();
  // The three commands run in order on one session, and the first failure ends the sequence with
  // its error. The append comes last because it needs the recreated folder.
  Status recreated = imap::run_pooled(*other, other_account_, password_, [](imap::PooledSession& s) -> Status {
    if (auto r = s.session.run(imap::CommandBuilder("DELETE").string("Work", "folder").build()); !r) {
      return std::move(r).take_error();
    }
    if (auto r = s.session.run(imap::CommandBuilder("CREATE").string("Work", "folder").build()); !r) {
      return std::move(r).take_error();
    }
    return s.session.append("Work", {}, message("Bob <bob@example.test>", "new", "Tue, 02 Jan 2024 10:00:00 +0000"));
  });
  ASSERT_TRUE(recreated.ok()) << recreated.error();
  imap::forget_session(*other, other_account_.id);
  imap::forget_session(*state_, account_.id);  // the next sync selects the folder anew

  auto after = sync_folder(*state_, account_, "Work", 50);
  ASSERT_TRUE(after.ok()) << after.error();
  EXPECT_EQ(subjects(*after), std::vector<std::string>{"new"});
  auto rows = cached_envelopes(cache(), account_.id, "Work", 50);
  ASSERT_TRUE(rows.ok());
  EXPECT_EQ(subjects(*rows), std::vector<std::string>{"new"});
  // Looks under the UID that "old" had. UIDs start from 1 again, so "new" can have the same number
  // and would be shown with "old body" if the body were still cached.
  EXPECT_EQ(load_cached_body(cache(), account_.id, "Work", first->front().uid), std::nullopt);
}

TEST_F(FolderSync, CachedPageIsServedWithoutTheServer) {
  deliver_three();
  // Fills the cache with a page of two, which the paused request below is then served from.
  ASSERT_TRUE(load_folder_messages(*state_, account_, "INBOX", 2, false).ok());
  // Pausing the account would stop every server request: the page still comes.
  Account paused = account_;
  // Only the copy is paused. It has the same id, so it finds the same cached rows, while account_
  // can still reach the server for the last request.
  paused.paused = true;
  auto page = load_folder_messages(*state_, paused, "INBOX", 2, false);
  ASSERT_TRUE(page.ok()) << page.error();
  EXPECT_EQ(subjects(*page), (std::vector<std::string>{"third", "second"}));
  // The last argument asks for a refresh. That needs the server, so the pause now stops the
  // request although the cache holds a full page.
  auto refreshed = load_folder_messages(*state_, paused, "INBOX", 2, true);
  EXPECT_EQ(refreshed.error(), paused.name + " is paused");
  // Nothing is cached for this folder, so the server is asked even without a refresh. rfind with
  // position 0 tests the start of the text, and what follows the colon is left open.
  auto unknown = load_folder_messages(*state_, account_, "No Such Folder", 2, false);
  EXPECT_EQ(unknown.error().rfind("could not open No Such Folder: ", 0), 0u) << unknown.error();
}

// Zero is raised to 1, so the newest message still comes. The POP3 path differs: there a window of
// 0 gives an empty page.
TEST_F(FolderSync, WindowOfZeroCountsAsOne) {
  deliver_three();
  auto fetched = sync(0);
  ASSERT_TRUE(fetched.ok()) << fetched.error();
  EXPECT_EQ(subjects(*fetched), std::vector<std::string>{"third"});
}

TEST_F(FolderSync, Pop3InboxIsDownloadedAndReadBackFromTheCache) {
  deliver_three();
  Account pop = account_;
  pop.incoming.kind = IncomingKind::pop3;
  pop.incoming.port = server_.pop3_port();
  pop.incoming.leave_on_server = true;
  pop.paused = true;  // no pause check for the POP3 download
  // The folder name doesn't matter for POP3: the three inbox messages arrive although no folder
  // has this name.
  auto page = sync_folder(*state_, pop, "ignored", 10);
  ASSERT_TRUE(page.ok()) << page.error();
  EXPECT_EQ(page->size(), 3u);
  EXPECT_EQ(page->front().subject, "third");
  // Nothing counted and no folder state for POP3.
  EXPECT_EQ(count(cache(), "SELECT COUNT(*) FROM contacts WHERE account_id=?1", pop.id), 0);
  EXPECT_EQ(count(cache(), "SELECT COUNT(*) FROM folder_state WHERE account_id=?1", pop.id), 0);
  auto none = sync_folder(*state_, pop, "INBOX", 0);
  ASSERT_TRUE(none.ok()) << none.error();
  EXPECT_TRUE(none->empty());
}

}  // namespace
}  // namespace tovra
