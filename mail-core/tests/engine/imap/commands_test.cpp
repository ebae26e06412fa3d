// The typed commands against a real Dovecot: what a real server sends back for
// each of them, literals and all.

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/imap/connect.hpp"
#include "engine/imap/dovecot_account.hpp"

namespace tovra::imap {
namespace {

using testing::dovecot;
using testing::dovecot_account;

// Drives one IMAP connection to a Dovecot server through a message's whole life and compares what
// comes back with what was stored. The steps depend on their order: two messages are delivered,
// the first is found by subject, and its UID serves the fetches, the flag change and the move.
// What is left in INBOX then goes through copy and expunge, and a draft is appended and read back.
// The texts are built with CRLF line ends, so sizes and bodies can be compared byte for byte.
std::string message(const std::string& subject, const std::string& body) {
  return "From: Carol <carol@example.test>\r\nTo: alice@example.test\r\nSubject: " + subject +
         "\r\nDate: Mon, 14 Dec 2026 10:00:00 +0000\r\nMessage-ID: <" + subject + "@example.test>\r\n\r\n" + body +
         "\r\n";
}

TEST(CommandsWithDovecot, ReadChangeMoveAndAppendMessages) {
  peers::Dovecot& server = dovecot();
  // A body line ending in {5} looks like the announcement of a literal: a parser that scanned
  // message data for one would swallow the next five bytes, "not a".
  const std::string first = message("first", "Hello {5}\r\nnot a literal");
  const std::string second = message("second", "Bye");
  server.deliver("alice@example.test", "INBOX", first);
  server.deliver("alice@example.test", "INBOX", second, /*seen=*/true);

  Result<PooledSession> pooled = connect_imap(dovecot_account(Security::starttls, server.imap_port()), "alicepw");
  ASSERT_TRUE(pooled.ok()) << pooled.error();
  Session& session = pooled->session;

  Result<SelectData> inbox = session.select("INBOX");
  ASSERT_TRUE(inbox.ok()) << inbox.error();
  ASSERT_TRUE(inbox->exists.has_value());
  EXPECT_GE(*inbox->exists, 2u);
  EXPECT_TRUE(inbox->uid_validity.has_value());
  EXPECT_TRUE(inbox->uid_next.has_value());

  Result<std::vector<std::uint32_t>> found = session.uid_search("SUBJECT \"first\"");
  ASSERT_TRUE(found.ok()) << found.error();
  ASSERT_EQ(found->size(), 1u);
  std::string uid = std::to_string(found->front());

  // The range runs from the first message to the highest UID, so it yields the two deliveries in
  // that order. PEEK keeps the fetch from setting \Seen, which is checked below.
  Result<std::vector<FetchData>> headers = session.uid_fetch(
      uid + ":*", "(UID FLAGS INTERNALDATE RFC822.SIZE BODY.PEEK[HEADER.FIELDS (SUBJECT MESSAGE-ID)])");
  ASSERT_TRUE(headers.ok()) << headers.error();
  ASSERT_EQ(headers->size(), 2u);
  EXPECT_EQ(headers->at(0).rfc822_size, first.size());
  EXPECT_TRUE(headers->at(0).internal_date.has_value());
  ASSERT_EQ(headers->at(0).bodies.size(), 1u);
  EXPECT_EQ(*headers->at(0).bodies[0].data, "Subject: first\r\nMessage-ID: <first@example.test>\r\n\r\n");
  auto seen = [](const FetchData& data) {
    // Dereferences the flags unchecked, so it suits only replies to a FETCH that asked for FLAGS.
    return std::find(data.flags->begin(), data.flags->end(), "\\Seen") != data.flags->end();
  };
  EXPECT_FALSE(seen(headers->at(0)));
  EXPECT_TRUE(seen(headers->at(1)));

  Result<std::vector<FetchData>> whole = session.uid_fetch(uid, "(BODY.PEEK[])");
  ASSERT_TRUE(whole.ok()) << whole.error();
  ASSERT_EQ(whole->size(), 1u);
  ASSERT_NE(whole->front().whole_message(), nullptr);
  EXPECT_EQ(*whole->front().whole_message(), first);

  ASSERT_TRUE(session.uid_store(uid, "+FLAGS.SILENT", {"\\Flagged"}).ok());
  Result<std::vector<std::uint32_t>> flagged = session.uid_search("FLAGGED");
  ASSERT_TRUE(flagged.ok());
  EXPECT_EQ(*flagged, std::vector<std::uint32_t>{found->front()});

  // Counted before and after the move, so messages already in Archive do not matter.
  Result<StatusData> archive_before = session.status("Archive", "(MESSAGES UNSEEN)");
  ASSERT_TRUE(archive_before.ok()) << archive_before.error();
  ASSERT_TRUE(session.uid_move(uid, "Archive").ok());
  Result<StatusData> archive_after = session.status("Archive", "(MESSAGES UNSEEN)");
  ASSERT_TRUE(archive_after.ok());
  EXPECT_EQ(*archive_after->messages, *archive_before->messages + 1);

  Result<std::vector<std::uint32_t>> rest = session.uid_search("ALL");
  ASSERT_TRUE(rest.ok());
  std::string last = std::to_string(rest->back());
  // UID EXPUNGE removes only messages that are both in the set and marked \Deleted, so the flag
  // has to be stored first.
  ASSERT_TRUE(session.uid_copy(last, "Trash").ok());
  ASSERT_TRUE(session.uid_store(last, "+FLAGS.SILENT", {"\\Deleted"}).ok());
  ASSERT_TRUE(session.uid_expunge(last).ok());
  ASSERT_TRUE(session.expunge().ok());

  // The accented subject takes 11 bytes for 9 characters, so an append that announced its length
  // in characters would not match.
  const std::string draft = message("draft \xC3\xA9t\xC3\xA9", "Unfinished");
  ASSERT_TRUE(session.append("Drafts", {"\\Draft", "\\Seen"}, draft).ok());
  Result<SelectData> drafts = session.select("Drafts");
  ASSERT_TRUE(drafts.ok());
  // The message count is also the sequence number of the newest message, hence fetch and not
  // uid_fetch.
  Result<std::vector<FetchData>> saved = session.fetch(std::to_string(*drafts->exists), "(FLAGS BODY.PEEK[])");
  ASSERT_TRUE(saved.ok()) << saved.error();
  EXPECT_EQ(*saved->front().whole_message(), draft);
  EXPECT_TRUE(seen(saved->front()));
  EXPECT_NE(std::find(saved->front().flags->begin(), saved->front().flags->end(), "\\Draft"),
            saved->front().flags->end());

  // A refused command must leave the connection usable; rfind from position 0 tests only the start
  // of the error.
  EXPECT_EQ(session.select("No such folder").error().rfind("Mailbox doesn't exist: No such folder", 0), 0u);
  EXPECT_TRUE(session.usable());
  imap_logout(*pooled);
}

}  // namespace
}  // namespace tovra::imap
