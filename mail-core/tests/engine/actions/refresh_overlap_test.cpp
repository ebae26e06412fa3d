// Two programs on one cache file against Dovecot: a message read, and one
// moved or deleted, by one program while the other's refresh of the folder
// is between reading the server and storing what it read. Afterwards both
// programs list the read and the removal as made.

#include <gtest/gtest.h>

#include <map>

#include "engine/actions/mark.hpp"
#include "engine/imap/pool.hpp"
#include "engine/sync/delete.hpp"
#include "engine/sync/load_folder_messages.hpp"
#include "engine/sync/move.hpp"
#include "engine/sync/sync_fixture.hpp"
#include "engine/sync/sync_folder.hpp"

namespace tovra {
namespace {

using testing::shown_now;

using sync_testing::DovecotTest;
using sync_testing::message;

// subject → read, for every row.
using ReadBySubject = std::map<std::string, bool>;

ReadBySubject read_by_subject(const std::vector<Envelope>& rows) {
  ReadBySubject out;
  for (const Envelope& row : rows) out[row.subject] = row.seen;
  return out;
}

// Clears the hook however the test ends.
struct HeldRefresh {
  explicit HeldRefresh(std::function<void()> meanwhile) { set_refresh_read_hook(std::move(meanwhile)); }
  ~HeldRefresh() { set_refresh_read_hook({}); }
};

class TwoProgramsOneCache : public DovecotTest {
 protected:
  ~TwoProgramsOneCache() override { imap::forget_session(*second_, account_.id); }

  // The other program: its own cache connection and connections to the
  // server, on the same configuration folder.
  std::shared_ptr<AppState> second_ = sync_testing::new_state(config_dir());

  void deliver_unread(const std::string& folder, const std::vector<std::string>& subjects) {
    int day = 1;
    for (const std::string& subject : subjects) {
      deliver(folder, message("Ann <ann@example.test>", subject,
                              "Mon, 0" + std::to_string(day++) + " Jan 2024 10:00:00 +0000"));
    }
  }

  // A refresh of the Inbox by `refreshing`, with `meanwhile` run after it
  // read the server and before it stores; what the refresh answered.
  std::vector<Envelope> refresh_while(AppState& refreshing, const Account& account,
                                      std::function<void()> meanwhile) {
    int runs = 0;
    HeldRefresh held([&] {
      ++runs;
      meanwhile();
    });
    auto rows = sync_folder(refreshing, account, "INBOX", 50);
    EXPECT_EQ(runs, 1);
    if (!rows) throw std::runtime_error(rows.error());
    return *rows;
  }

  ReadBySubject listed(AppState& program, const Account& account) {
    auto rows = cached_folder_messages(program, account, "INBOX", 50);
    if (!rows) throw std::runtime_error(rows.error());
    return read_by_subject(*rows);
  }

  std::uint32_t uid_of(const std::vector<Envelope>& rows, const std::string& subject) {
    for (const Envelope& row : rows) {
      if (row.subject == subject) return row.uid;
    }
    throw std::runtime_error("no row " + subject);
  }
};

TEST_F(TwoProgramsOneCache, AReadAndAMoveDuringTheOthersRefreshStayMade) {
  struct Direction {
    const char* name;
    AppState& refreshing;
    AppState& acting;
  };
  const std::vector<Direction> directions = {{"the second acts", *state_, *second_},
                                             {"the first acts", *second_, *state_}};
  ReadBySubject expected;  // both rounds' messages stay in the Inbox
  int round = 0;
  for (const Direction& d : directions) {
    SCOPED_TRACE(d.name);
    const std::string kept = "kept " + std::to_string(round);
    const std::string read = "read " + std::to_string(round);
    const std::string moved = "moved " + std::to_string(round);
    ++round;
    deliver_unread("INBOX", {kept, read, moved});
    auto first = sync_folder(d.refreshing, account_, "INBOX", 50);
    ASSERT_TRUE(first.ok()) << first.error();
    const std::uint32_t read_uid = uid_of(*first, read);
    const std::uint32_t moved_uid = uid_of(*first, moved);

    std::vector<Envelope> refreshed = refresh_while(d.refreshing, account_, [&] {
      auto marked = mark_seen(d.acting, account_, shown_now(d.acting, account_, "INBOX", {read_uid}), true);
      ASSERT_TRUE(marked.ok()) << marked.error();
      auto filed = move_on_server(d.acting, account_, shown_now(d.acting, account_, "INBOX", {moved_uid}), "Archive");
      ASSERT_TRUE(filed.ok()) << filed.error();
    });

    expected[kept] = false;
    expected[read] = true;
    EXPECT_EQ(read_by_subject(refreshed), expected) << "what the refresh answered";
    EXPECT_EQ(listed(d.refreshing, account_), expected) << "what the refreshing program lists";
    EXPECT_EQ(listed(d.acting, account_), expected) << "what the acting program lists";
  }
  auto archive = sync_folder(*second_, account_, "Archive", 50);
  ASSERT_TRUE(archive.ok()) << archive.error();
  EXPECT_EQ(read_by_subject(*archive), (ReadBySubject{{"moved 0", false}, {"moved 1", false}}));
}

TEST_F(TwoProgramsOneCache, APop3ReadAndDeleteDuringTheOthersDownloadStayMade) {
  Account pop = account_;
  pop.id.clear();
  pop.name = "POP3 " + user_;
  pop.incoming.kind = IncomingKind::pop3;
  pop.incoming.port = server_.pop3_port();
  pop.incoming.leave_on_server = true;
  pop = sync_testing::save_account(config_dir(), pop, password_);
  deliver_unread("INBOX", {"kept", "read", "deleted"});

  // The download stores the new messages as it goes; the other program
  // reads one and deletes another before the refresh stores its summaries.
  std::vector<Envelope> refreshed = refresh_while(*state_, pop, [&] {
    auto downloaded = cached_folder_messages(*second_, pop, "INBOX", 50);
    ASSERT_TRUE(downloaded.ok()) << downloaded.error();
    auto marked = mark_seen(*second_, pop, shown_now(*second_, pop, "INBOX", {uid_of(*downloaded, "read")}), true);
    ASSERT_TRUE(marked.ok()) << marked.error();
    auto gone = delete_on_server(*second_, pop, shown_now(*second_, pop, "INBOX", {uid_of(*downloaded, "deleted")}));
    ASSERT_TRUE(gone.ok()) << gone.error();
  });

  const ReadBySubject expected = {{"kept", false}, {"read", true}};
  EXPECT_EQ(read_by_subject(refreshed), expected);
  EXPECT_EQ(listed(*state_, pop), expected);
  EXPECT_EQ(listed(*second_, pop), expected);
}

}  // namespace
}  // namespace tovra
