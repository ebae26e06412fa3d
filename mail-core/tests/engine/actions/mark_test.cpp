// Marking read and starred against Dovecot: the server's flags, the cached
// bits that follow them, and the counts of what was really marked.

#include <gtest/gtest.h>

#include "engine/actions/mark.hpp"
#include "engine/cache/envelopes.hpp"
#include "engine/sync/sync_fixture.hpp"
#include "engine/sync/sync_folder.hpp"

namespace tovra {
namespace {

using testing::shown_now;

using sync_testing::DovecotTest;
using sync_testing::message;

// Each test marks messages through state_ and then compares two views: cached reads the rows this
// client stored, and on_server synchronises a separate client, so a change made only in the local
// cache cannot pass for one the server holds.
class Marking : public DovecotTest {
 protected:
  // Three messages in the Inbox, synchronised; their UIDs oldest first.
  std::vector<std::uint32_t> three_messages() {
    for (int day = 1; day <= 3; ++day) {
      deliver("INBOX", message("Ann <ann@example.test>", "m" + std::to_string(day),
                               "Mon, 0" + std::to_string(day) + " Jan 2024 10:00:00 +0000"));
    }
    // This synchronisation also fills the cache that cached reads later. The helpers throw on
    // failure because the ASSERT macros need a function returning void.
    auto rows = sync_folder(*state_, account_, "INBOX", 50);
    if (!rows) throw std::runtime_error(rows.error());
    std::vector<std::uint32_t> uids;
    // The rows are walked backwards to put the oldest first, so uids[0] is the message of 1
    // January.
    for (auto it = rows->rbegin(); it != rows->rend(); ++it) uids.push_back(it->uid);
    return uids;
  }
  Envelope cached(std::uint32_t uid) {
    auto rows = cached_envelopes(cache(), account_.id, "INBOX", 50);
    for (const Envelope& row : *rows) {
      if (row.uid == uid) return row;
    }
    throw std::runtime_error("no cached row");
  }
  // The server's view, from a second client with its own cache.
  Envelope on_server(std::uint32_t uid) {
    auto other = other_client();
    auto rows = sync_folder(*other, other_account_, "INBOX", 50);
    // The session is dropped before the search, so this happens whether the row is found or the
    // helper throws.
    imap::forget_session(*other, other_account_.id);
    for (const Envelope& row : *rows) {
      if (row.uid == uid) return row;
    }
    throw std::runtime_error("not on the server");
  }
};

// Of the four UIDs asked for first, uids[0] counts once despite its repeat, uids[1] counts, and
// 9999 drops out, which leaves two.
TEST_F(Marking, SeenAndFlaggedReachServerAndCacheAndCountOnlyPresentMessages) {
  auto uids = three_messages();
  // A repeat and a UID the folder does not hold are not counted.
  auto marked = mark_seen(*state_, account_,
      shown_now(*state_, account_, "INBOX", {uids[0], uids[0], uids[1], 9999}), true);
  ASSERT_TRUE(marked.ok()) << marked.error();
  EXPECT_EQ(marked->size(), 2u);
  EXPECT_TRUE(cached(uids[0]).seen);
  EXPECT_TRUE(on_server(uids[1]).seen);
  EXPECT_FALSE(cached(uids[2]).seen);

  auto starred = mark_flagged(*state_, account_, shown_now(*state_, account_, "INBOX", {uids[2]}), true);
  ASSERT_TRUE(starred.ok()) << starred.error();
  EXPECT_EQ(starred->size(), 1u);
  EXPECT_TRUE(cached(uids[2]).flagged);
  EXPECT_FALSE(cached(uids[2]).seen);  // only the star changed
  EXPECT_TRUE(on_server(uids[2]).flagged);

  auto cleared = mark_seen(*state_, account_, shown_now(*state_, account_, "INBOX", {uids[0]}), false);
  ASSERT_TRUE(cleared.ok()) << cleared.error();
  EXPECT_FALSE(cached(uids[0]).seen);
  EXPECT_FALSE(on_server(uids[0]).seen);

  // The answer follows the folder's order and not the request's: uids[2], 9999, uids[0] comes back
  // as uids[0], uids[2].
  auto present = present_uids(*state_, account_, shown_now(*state_, account_, "INBOX", {uids[2], 9999, uids[0]}));
  ASSERT_TRUE(present.ok()) << present.error();
  EXPECT_EQ(*present, (std::vector<std::uint32_t>{uids[0], uids[2]}));
}

TEST_F(Marking, RefusalsLeaveTheCacheAlone) {
  auto uids = three_messages();
  // The pause is set on a copy, so the later calls with account_ still reach the server.
  Account paused = account_;
  paused.paused = true;
  EXPECT_EQ(mark_seen(*state_, paused,
      shown_now(*state_, paused, "INBOX", {uids[0]}), true).error(), paused.name + " is paused");
  // A paused account is refused even with nothing to mark, whereas the same empty request on an
  // active account succeeds with an empty list.
  EXPECT_EQ(mark_seen(*state_, paused,
      shown_now(*state_, paused, "INBOX", {}), true).error(), paused.name + " is paused");
  EXPECT_FALSE(cached(uids[0]).seen);

  // A folder the server does not have: the server's failure, cache unchanged.
  EXPECT_FALSE(mark_flagged(*state_, account_, shown_now(*state_, account_, "No Such Folder", {uids[0]}), true).ok());
  EXPECT_FALSE(cached(uids[0]).flagged);

  auto none = mark_seen(*state_, account_, shown_now(*state_, account_, "INBOX", {}), true);
  ASSERT_TRUE(none.ok()) << none.error();
  EXPECT_TRUE(none->empty());
}

// The copy keeps the account's id, so marking it changes the very rows that cached looks up. The
// second client still reads the mailbox over IMAP and must find the message unread. 4242 has no
// cached row and is left out of the result.
TEST_F(Marking, Pop3AccountChangesOnlyCachedRowsEvenWhenPaused) {
  auto uids = three_messages();
  Account pop = account_;
  pop.incoming.kind = IncomingKind::pop3;
  pop.paused = true;
  auto marked = mark_seen(*state_, pop, shown_now(*state_, pop, "INBOX", {uids[1], 4242}), true);
  ASSERT_TRUE(marked.ok()) << marked.error();
  EXPECT_EQ(*marked, std::vector<std::uint32_t>{uids[1]});
  EXPECT_TRUE(cached(uids[1]).seen);
  EXPECT_FALSE(on_server(uids[1]).seen);
}

}  // namespace
}  // namespace tovra
