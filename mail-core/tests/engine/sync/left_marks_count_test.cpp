// Folder counts against a real Dovecot leave out only the marks this program
// left (a server without UIDPLUS makes it keep them) that the server still
// holds under the same UIDVALIDITY: once another client has expunged such a
// message, or the folder was made anew, the count is the server's again and
// the kept mark is forgotten.

#include <gtest/gtest.h>

#include "engine/cache/left_marked.hpp"
#include "engine/imap/connect.hpp"
#include "engine/sync/folder_list.hpp"
#include "engine/sync/sync_fixture.hpp"

namespace tovra::sync_testing {
namespace {

class LeftMarksCount : public DovecotTest {
 protected:
  // A plain IMAP session of another client: it marks the Inbox's UIDs
  // \Deleted, and expunges them when asked; the Inbox's UIDVALIDITY.
  std::uint32_t other_client_marks(const std::vector<std::string>& uids, bool expunge) {
    Result<imap::PooledSession> other = imap::connect_imap(account_, password_);
    EXPECT_TRUE(other.ok()) << other.error();
    if (!other) return 0;
    Result<imap::SelectData> selected = other->session.select("INBOX");
    EXPECT_TRUE(selected.ok()) << selected.error();
    for (const std::string& uid : uids) EXPECT_TRUE(other->session.uid_store(uid, "+FLAGS.SILENT", {"\\Deleted"}).ok());
    if (expunge) {
      EXPECT_TRUE(other->session.expunge().ok());
    }
    imap::imap_logout(*other);
    return selected ? selected->uid_validity.value_or(0) : 0;
  }

  std::uint32_t inbox_total() {
    Result<std::vector<imap::Folder>> folders = list_and_keep_folders(*state_, account_);
    EXPECT_TRUE(folders.ok()) << folders.error();
    if (!folders) return 0;
    for (const imap::Folder& folder : *folders) {
      if (folder.path == "INBOX") return folder.total;
    }
    ADD_FAILURE() << "no INBOX listed";
    return 0;
  }

  LeftMarks kept() { return load_left_marks(cache(), account_.id, "INBOX").value(); }
  void keep(const LeftMarks& marks) { ASSERT_TRUE(save_left_marks(cache(), account_.id, "INBOX", marks).ok()); }
};

TEST_F(LeftMarksCount, OnlyMarksTheServerStillHoldsAreLeftOut) {
  for (const char* subject : {"one", "two", "three"}) {
    deliver("INBOX", message("a@example.test", subject, "Mon, 14 Dec 2026 10:00:00 +0000"));
  }
  // This program left 2 marked; the server holds it, so it is not counted.
  const std::uint32_t validity = other_client_marks({"2"}, false);
  keep(LeftMarks{validity, {2}});
  EXPECT_EQ(inbox_total(), 2u);
  EXPECT_EQ(kept(), (LeftMarks{validity, {2}}));

  // Another client's EXPUNGE takes it: the server holds 2, and so says the count.
  other_client_marks({}, true);
  EXPECT_EQ(inbox_total(), 2u);
  EXPECT_EQ(kept(), LeftMarks{});

  // A mark kept under another UIDVALIDITY names another message: it counts for
  // nothing, though 3 is marked now, and is forgotten.
  other_client_marks({"3"}, false);
  keep(LeftMarks{validity + 1, {3}});
  EXPECT_EQ(inbox_total(), 2u);
  EXPECT_EQ(kept(), LeftMarks{});
}

}  // namespace
}  // namespace tovra::sync_testing
