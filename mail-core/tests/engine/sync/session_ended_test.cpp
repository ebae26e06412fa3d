// A pooled session the server ended (its selected folder deleted by another
// client, or dropped by the administrator) is opened again once, and the
// refresh after it keeps only the folder's rows of the UIDVALIDITY in force,
// in both programs sharing the cache.

#include <gtest/gtest.h>

#include "engine/cache/envelopes.hpp"
#include "engine/cache/folder_state.hpp"
#include "engine/imap/command.hpp"
#include "engine/sync/load_folder_messages.hpp"
#include "engine/sync/sync_folder.hpp"
#include "sync_fixture.hpp"

namespace tovra {
namespace {

using sync_testing::DovecotTest;
using sync_testing::message;

class SessionEnded : public DovecotTest {
 protected:
  // A third client deletes the folder and makes it again with one message.
  void make_again(const std::string& folder, const std::string& subject) {
    auto third = other_client();
    Status done = imap::run_pooled(*third, other_account_, password_, [&](imap::PooledSession& s) -> Status {
      for (const char* verb : {"DELETE", "CREATE"}) {
        if (auto r = s.session.run(imap::CommandBuilder(verb).string(folder, "folder").build()); !r) {
          return std::move(r).take_error();
        }
      }
      return s.session.append(folder, {}, message("Bob <bob@example.test>", subject, "Tue, 02 Jan 2024 10:00:00 +0000"));
    });
    ASSERT_TRUE(done.ok()) << done.error();
    imap::forget_session(*third, other_account_.id);
  }

  // The rows a cached list shows, each with the UIDVALIDITY it is labelled with.
  std::vector<std::pair<std::string, std::uint32_t>> listed(AppState& state, const std::string& folder) {
    auto rows = cached_folder_messages(state, account_, folder, 50);
    if (!rows) throw std::runtime_error(rows.error());
    std::vector<std::pair<std::string, std::uint32_t>> shown;
    for (const Envelope& row : *rows) shown.emplace_back(row.subject, row.listed_validity);
    return shown;
  }

  std::uint32_t stored_validity(const std::string& folder) {
    auto stored = load_folder_state(cache(), account_.id, folder);
    if (!stored || !*stored) throw std::runtime_error("no folder state");
    return (*stored)->uid_validity;
  }
};

TEST_F(SessionEnded, RefreshAfterTheSelectedFolderWasMadeAgainKeepsOnlyItsNewRowsInBothPrograms) {
  server_.create_folder(user_, "Work");
  deliver("Work", message("Ann <ann@example.test>", "old", "Mon, 01 Jan 2024 10:00:00 +0000"));
  // The other program shares the cache and lists the folder too.
  auto program = sync_testing::new_state(config_dir());
  ASSERT_TRUE(sync_folder(*state_, account_, "Work", 50).ok());
  ASSERT_TRUE(sync_folder(*program, account_, "Work", 50).ok());
  const std::uint32_t old_validity = stored_validity("Work");

  // Both pooled sessions still have the old folder selected.
  make_again("Work", "new");
  auto first = sync_folder(*state_, account_, "Work", 50);
  ASSERT_TRUE(first.ok()) << first.error();
  auto second = sync_folder(*program, account_, "Work", 50);
  ASSERT_TRUE(second.ok()) << second.error();

  const std::uint32_t now = stored_validity("Work");
  EXPECT_NE(now, old_validity);
  const std::vector<std::pair<std::string, std::uint32_t>> only_new{{"new", now}};
  EXPECT_EQ(listed(*state_, "Work"), only_new);
  EXPECT_EQ(listed(*program, "Work"), only_new);
  imap::forget_session(*program, account_.id);
}

TEST_F(SessionEnded, RefreshAfterTheSelectedFolderWasDeletedReconnectsOnce) {
  server_.create_folder(user_, "Work");
  deliver("Work", message("Ann <ann@example.test>", "old", "Mon, 01 Jan 2024 10:00:00 +0000"));
  deliver("INBOX", message("Ann <ann@example.test>", "first", "Mon, 01 Jan 2024 10:00:00 +0000"));
  ASSERT_TRUE(sync_folder(*state_, account_, "Work", 50).ok());
  auto third = other_client();
  Status deleted = imap::run_pooled(*third, other_account_, password_, [&](imap::PooledSession& s) -> Status {
    auto r = s.session.run(imap::CommandBuilder("DELETE").string("Work", "folder").build());
    return r ? Status{} : std::move(r).take_error();
  });
  ASSERT_TRUE(deleted.ok()) << deleted.error();
  imap::forget_session(*third, other_account_.id);
  auto inbox = sync_folder(*state_, account_, "INBOX", 50);
  ASSERT_TRUE(inbox.ok()) << inbox.error();
  EXPECT_EQ(inbox->size(), 1u);
  // The session that had the folder selected was ended by Dovecot and opened again.
  EXPECT_EQ(sync_testing::log_lines(config_dir()).size(), 2u);
}

TEST_F(SessionEnded, RefreshAfterTheSessionWasDroppedReconnectsOnce) {
  deliver("INBOX", message("Ann <ann@example.test>", "first", "Mon, 01 Jan 2024 10:00:00 +0000"));
  ASSERT_TRUE(sync_folder(*state_, account_, "INBOX", 50).ok());
  server_.kick(user_);
  auto after = sync_folder(*state_, account_, "INBOX", 50);
  ASSERT_TRUE(after.ok()) << after.error();
  EXPECT_EQ(after->size(), 1u);
}

}  // namespace
}  // namespace tovra
