// The pure parts of synchronisation and search: UID sets, the bulk rule,
// arrival dates, summaries of FETCH replies, and search criteria.

#include <gtest/gtest.h>

#include "engine/sync/header_summary.hpp"
#include "engine/sync/search.hpp"
#include "engine/sync/summary_stream.hpp"
#include "engine/sync/uid_set.hpp"

namespace tovra {
namespace {

TEST(UidSet, SortsDropsRepeatsAndCollapsesRuns) {
  // Sorted and without the second 9 the input is 3, 4, 5, 7, 9, 10. The runs become 3:5 and 9:10,
  // and 7 stands alone; two neighbours are already enough for a range.
  EXPECT_EQ(format_uid_set({7, 3, 4, 5, 9, 9, 10}), "3:5,7,9:10");
  EXPECT_EQ(format_uid_set({}), "");
  EXPECT_EQ(format_uid_set({42}), "42");
  // 4294967295 is the largest 32-bit UID. Adding 1 to it would wrap to 0, so a run that ends there
  // must still be closed properly.
  EXPECT_EQ(format_uid_set({4294967295u, 4294967294u, 1}), "1,4294967294:4294967295");
}

// One row of the table below: the header block, the bare sender address and the verdict expected.
// The name becomes part of the test's name, so it may hold only letters, digits and underscores
// and must be unique.
struct BulkCase {
  const char* name;
  const char* headers;
  const char* from;
  bool bulk;
};

class BulkRule : public ::testing::TestWithParam<BulkCase> {};

TEST_P(BulkRule, Decides) {
  const BulkCase& c = GetParam();
  EXPECT_EQ(is_bulk_mail(c.headers, c.from), c.bulk);
}

// Several rows fix where the rule stops. "auto-submitted: no" does not settle the matter, so the
// precedence line after it still makes the mail bulk, and auto-notified alone is not enough. For
// the sender only the part before the @ counts: nore.ply matches despite its dot, while nora does
// not, nor does a noreply domain.
INSTANTIATE_TEST_SUITE_P(
    Cases, BulkRule,
    ::testing::Values(
        BulkCase{"auto_replied", "auto-submitted: auto-replied\r\n", "ann@x.test", true},
        BulkCase{"auto_submitted_no_then_precedence_list", "auto-submitted: no\r\nprecedence: list\r\n", "ann@x.test",
                 true},
        BulkCase{"auto_notified_goes_on", "auto-submitted: auto-notified\r\n", "ann@x.test", false},
        BulkCase{"precedence_first_class", "precedence: first-class\r\n", "ann@x.test", false},
        BulkCase{"list_id", "subject: hi\r\nlist-id: <a.b>\r\n", "ann@x.test", true},
        BulkCase{"list_unsubscribe", "list-unsubscribe: <mailto:u@x>\r\n", "ann@x.test", true},
        BulkCase{"empty_return_path", "return-path: <>\r\n", "ann@x.test", true},
        BulkCase{"return_path_with_address", "return-path: <ann@x.test>\r\n", "ann@x.test", false},
        BulkCase{"x_autoreply_anywhere", "subject: re\r\nx-autoreply: yes\r\n", "ann@x.test", true},
        BulkCase{"no_reply_sender", "", "no-reply@x.test", true},
        BulkCase{"mailer_daemon_sender", "", "Mailer-Daemon@x.test", true},
        BulkCase{"nora_is_a_person", "", "nora@x.test", false},
        BulkCase{"nore_dot_ply", "", "nore.ply@x.test", true},
        BulkCase{"domain_does_not_count", "", "ann@noreply.test", false},
        BulkCase{"plain_mail", "subject: lunch\r\nfrom: ann@x.test\r\n", "ann@x.test", false}),
    [](const auto& row) { return std::string(row.param.name); });

// Builds a reply as if a server had sent it. The header text is stored as given, so it may carry
// more fields than the section's label names. The arrival date is the same in every reply, which
// lets a test tell it from a Date header.
imap::FetchData reply(std::uint32_t uid, std::string headers, std::vector<std::string> flags = {}) {
  imap::FetchData data;
  data.uid = uid;
  data.flags = std::move(flags);
  data.internal_date = "17-Jul-1996 02:44:25 -0700";
  data.rfc822_size = 1234;
  data.bodies.push_back(imap::BodySection{"BODY", "HEADER.FIELDS (SUBJECT)", std::nullopt, std::move(headers)});
  return data;
}

TEST(FetchSummary, HeadersFlagsSizeAndArrivalDate) {
  Envelope e = summary_from_fetch(
      reply(9, "Subject: Report multipart/mixed\r\nFrom: Ann <ann@x.test>\r\nDate: Tue, 02 Jan 2024 10:00:00 +0000\r\n\r\n",
            {"\\Seen", "\\Flagged", "\\Answered"}),
      "acct", "Work");
  EXPECT_EQ(e.uid, 9u);
  EXPECT_EQ(e.folder, "Work");
  EXPECT_EQ(e.subject, "Report multipart/mixed");
  EXPECT_EQ(e.from.address, "ann@x.test");
  // This is 2 January 2024, 10:00 UTC, from the Date header; the arrival date of 1996 is passed
  // over.
  EXPECT_EQ(e.date, 1704189600);
  EXPECT_EQ(e.size, 1234u);
  EXPECT_TRUE(e.seen && e.flagged && e.answered);
  EXPECT_FALSE(e.draft || e.deleted || e.bulk);
  EXPECT_TRUE(e.has_attachments);  // any header naming a mixed multipart counts
  EXPECT_TRUE(e.preview.empty());

  Envelope undated = summary_from_fetch(reply(3, "Subject: no date\r\n\r\n", {"\\Draft", "\\Deleted"}), "acct", "INBOX");
  // Without a Date header the arrival date steps in: 02:44:25 at -0700 is 09:44:25 UTC on 17 July
  // 1996.
  EXPECT_EQ(undated.date, 837596665);
  EXPECT_TRUE(undated.draft && undated.deleted);
  EXPECT_FALSE(undated.has_attachments);

  // A reply with nothing but a UID still gives a row, with zeros for what is absent.
  imap::FetchData bare;
  bare.uid = 4;
  Envelope nothing = summary_from_fetch(bare, "acct", "INBOX");
  EXPECT_EQ(nothing.uid, 4u);
  EXPECT_EQ(nothing.date, 0);
  EXPECT_EQ(nothing.size, 0u);
}

// A large window handed over reply by reply while it arrives, in batches on
// workers, and a window smaller than one batch.
TEST(FetchSummary, LargeReplyListsKeepReplyOrderAndSkipRepliesWithoutUid) {
  std::vector<imap::FetchData> replies;
  for (std::uint32_t uid = 1; uid <= 1500; ++uid) {
    replies.push_back(reply(uid, "Subject: n" + std::to_string(uid) + "\r\n\r\n"));
    // The list thus has 1501 entries, and the one at index 700 must vanish without leaving a gap
    // or shifting a later row.
    if (uid == 700) replies.push_back(imap::FetchData{});  // an unasked reply without UID
  }
  // Each reply is copied before it is handed over, because the same list is used again for the
  // second count.
  auto streamed = [](const std::vector<imap::FetchData>& all, std::size_t count) {
    SummaryStream stream("acct", "INBOX");
    for (std::size_t i = 0; i < count; ++i) stream.add(imap::FetchData(all[i]));
    return stream.finish();
  };
  // The first pass takes all 1501 replies and expects 1500 rows. The second takes the first 50,
  // which end well before the reply without UID, and expects 50.
  for (std::size_t count : {replies.size(), std::size_t{50}}) {
    const std::vector<Envelope> rows = streamed(replies, count);
    ASSERT_EQ(rows.size(), count == replies.size() ? 1500u : count);
    for (std::uint32_t i = 0; i < rows.size(); ++i) {
      // UIDs were handed out from 1 upwards, so row i must hold UID i + 1; batches joined in the
      // wrong order would show here.
      ASSERT_EQ(rows[i].uid, i + 1);
      ASSERT_EQ(rows[i].subject, "n" + std::to_string(i + 1));
      ASSERT_EQ(rows[i].folder, "INBOX");
    }
  }
}

TEST(SearchText, QuotingAndDates) {
  EXPECT_EQ(quote_imap_string(R"(say "hi" \ bye)"), R"(say \"hi\" \\ bye)");
  // The day has no leading zero. The last two checks show that seconds outside the accepted range
  // also give the epoch's date, so that result does not prove the input was 0.
  EXPECT_EQ(imap_search_date(0), "1-Jan-1970");
  EXPECT_EQ(imap_search_date(837596665), "17-Jul-1996");
  EXPECT_EQ(imap_search_date(253402207201), "1-Jan-1970");
  EXPECT_EQ(imap_search_date(-377705023202), "1-Jan-1970");
}

// Puts a command into one line for comparison: each piece is followed by its literal in angle
// brackets, and a last piece without a literal ends the line. The brackets are added here, while
// the {n} before them belongs to the piece.
std::string joined(const imap::CommandText& text) {
  std::string out;
  for (std::size_t i = 0; i < text.pieces.size(); ++i) {
    out += text.pieces[i];
    if (i < text.literals.size()) out += "<" + text.literals[i] + ">";
  }
  return out;
}

TEST(SearchText, CriteriaWithLineBreaksAreRefusedAndNonAsciiGoesAsLiterals) {
  auto ascii = uid_search_command(R"(FROM "ann@x.test" SINCE 1-Jan-2024)");
  ASSERT_TRUE(ascii.ok());
  EXPECT_EQ(joined(*ascii), R"(UID SEARCH FROM "ann@x.test" SINCE 1-Jan-2024)");
  // The third text needs its length, 8, given, since a string built from a plain literal would end
  // at the NUL.
  for (std::string bad : {std::string("TEXT \"a\r\nb\""), std::string("TEXT \"a\nb\""), std::string("TEXT a\0b", 8)}) {
    EXPECT_EQ(uid_search_command(bad).error(), "the search text contains a line break or NUL character");
  }
  auto utf8 = uid_search_command("TEXT \"Gr\xC3\xBC\xC3\x9F \\\"e\\\"\" SEEN");
  ASSERT_TRUE(utf8.ok());
  // The literal holds the text with its escapes undone, because a literal is sent by length and
  // needs none. The count is in bytes: 6 for the first word, a space, and 3 for the quoted e make
  // 10. SEEN stays in the command text.
  EXPECT_EQ(joined(*utf8), "UID SEARCH CHARSET UTF-8 TEXT {10}<Gr\xC3\xBC\xC3\x9F \"e\"> SEEN");
  auto grouped = uid_search_command("OR (SUBJECT \"\xC3\xA9t\xC3\xA9\") FROM caf\xC3\xA9");
  ASSERT_TRUE(grouped.ok());
  // Both words take 5 bytes, as each accented letter takes 2. The closing parenthesis stays
  // outside the literal, and the unquoted word becomes a literal too.
  EXPECT_EQ(joined(*grouped), "UID SEARCH CHARSET UTF-8 OR (SUBJECT {5}<\xC3\xA9t\xC3\xA9>) FROM {5}<caf\xC3\xA9>");
}

}  // namespace
}  // namespace tovra
