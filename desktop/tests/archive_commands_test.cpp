// The year-archive commands through the dispatcher against Dovecot: years
// with mail, the proposed name, a year written, read back with Info-ZIP and
// only then deleted, a message put back, and the refusals.

#include <gtest/gtest.h>

#include "dovecot_mail_fixture.hpp"
#include "engine/actions/year_archive_job.hpp"
#include "engine/sync/search.hpp"
#include "peers/process.hpp"
#include "support/small_disk.hpp"
#include "support/temp_dir.hpp"

namespace tovra::desktop::test {
namespace {

namespace fs = std::filesystem;

// Sends the archive commands as a name and a JSON payload and compares the JSON or error sentence
// that comes back, then looks at the disk and the mail server to see whether the answer was true.
// The two pure helpers, the name maker and the search window, are checked first without a server.
// The fixture's years() is the common probe: asked before and after a command, it shows whether
// messages left the folder. Deletion is asked for even in runs that must fail, so a count that
// stays the same has meaning.
TEST(SuggestedArchiveName, SlugRules) {
  const struct {
    const char* name;
    int year;
    const char* expected;
  } cases[] = {
      {"Work & Home", 2023, "tovra-email-work-home-2023.zip"},
      {"!!!", 2024, "tovra-email-2024.zip"},
      {"\xC3\x89ric Stra\xC3\x9F" "e", 2024, "tovra-email-\xC3\x89ric-stra\xC3\x9F" "e-2024.zip"},
      {"  Team--42 ", 1999, "tovra-email-team-42-1999.zip"},
      {"../../etc", 2020, "tovra-email-etc-2020.zip"},
  };
  // Runs of other characters shrink to one dash and the ends are trimmed: "  Team--42 " gives
  // "team-42", and "!!!" leaves nothing, so its dash goes too. Only ASCII letters are lowered; the
  // accented capital stays as it is.
  for (const auto& c : cases) EXPECT_EQ(suggested_archive_name(c.name, c.year), c.expected) << c.name;
  // BEFORE excludes its own day in IMAP, so 31 December 2019 is inside the window and 1 January
  // 2020 is not.
  EXPECT_EQ(year_window_criteria(2019), "SINCE 1-Jan-2019 BEFORE 1-Jan-2020");
}

class ArchiveCommandsTest : public DovecotMailTest {
 protected:
  // Throws on a refusal, so a failed listing ends the test with the server's words instead of
  // being compared as if it were a list of years.
  json::Value years() {
    Answer answer = call("archivable_years", {{"accountId", account_.id}, {"folder", "INBOX"}});
    if (!answer.ok) throw std::runtime_error(answer.value.dump());
    return answer.value;
  }

  tovra::testing::TempDir out_;
};

TEST_F(ArchiveCommandsTest, AYearIsWrittenVerifiedThenDeletedAndAMessageComesBack) {
  const int year = this_year();
  for (int n = 0; n < 3; ++n) {
    // Mid-year dates an hour apart stay far from 1 January, so no time zone can move a message
    // into a neighbouring year.
    deliver_at("From: Ann <ann@example.test>\r\nSubject: Report " + std::to_string(n) + "\r\n",
               mid_year(year - 2) + n * 3600, "S");
  }
  // The control: a message of another year, which must still be counted after the archived year is
  // deleted.
  deliver_at("From: Bob <bob@example.test>\r\nSubject: Old one\r\n", mid_year(year - 5));
  // JSON arrays compare in order, so this also requires the newest year first.
  EXPECT_EQ(years(), json::Value({{{"year", year - 2}, {"count", 3}}, {{"year", year - 5}, {"count", 1}}}));
  EXPECT_EQ(call("suggested_archive_name", {{"accountId", account_.id}, {"year", year - 2}}),
            ok("tovra-email-test-" + user_.substr(0, user_.find('@')) + "-example-test-" + std::to_string(year - 2) +
               ".zip"));

  const fs::path path = out_ / "year.zip";
  Answer written = call("archive_year", {{"accountId", account_.id},
                                         {"folder", "INBOX"},
                                         {"year", year - 2},
                                         {"path", path.string()},
                                         {"deleteAfter", true}});
  ASSERT_TRUE(written.ok) << written.value.dump();
  EXPECT_EQ(written.value["path"], path.string());
  EXPECT_EQ(written.value["archived"], 3);
  EXPECT_EQ(written.value["deleted"], 3);
  EXPECT_GT(written.value["total_bytes"].get<std::uint64_t>(), 0u);
  EXPECT_EQ(written.value["problems"], json::Value::array());
  // Collecting the keys in sequence checks their order as well, and a key too many fails the
  // comparison.
  std::vector<std::string> keys;
  for (const auto& item : written.value.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"path", "archived", "deleted", "total_bytes", "problems"}));

  // Info-ZIP reads it whole: the note, the index and the three messages.
  std::string listing;
  ASSERT_EQ(peers::run_program({"unzip", "-t", path.string()}, &listing), 0) << listing;
  EXPECT_NE(listing.find("No errors detected"), std::string::npos) << listing;
  EXPECT_NE(listing.find("README.txt"), std::string::npos);
  EXPECT_NE(listing.find("index.json"), std::string::npos);
  // Seven lines: the archive heading, one for each of the five entries, and the closing summary. A
  // stray or missing entry changes the count.
  EXPECT_EQ(std::count(listing.begin(), listing.end(), '\n'), 7) << listing;
  EXPECT_FALSE(fs::exists(out_ / "year.zip.part"));

  // The year is gone from the folder, into Trash.
  EXPECT_EQ(years(), json::Value({{{"year", year - 5}, {"count", 1}}}));
  const auto lines = sync_testing::log_lines(config_dir());
  EXPECT_EQ(lines.back(), "Archived 3 message(s) from " + std::to_string(year - 2) + " to " + path.string() +
                              " (3 removed from the server)");

  // One message back, into another folder, flagged seen.
  std::string names;
  // With -Z1 the program prints bare entry names, one to a line, which the search below can cut
  // apart.
  ASSERT_EQ(peers::run_program({"unzip", "-Z1", path.string()}, &names), 0) << names;
  const std::size_t first = names.find("messages/");
  ASSERT_NE(first, std::string::npos) << names;
  // The entry's name is taken from the archive itself; the second argument is a length, from
  // "messages/" up to the end of that line.
  const std::string entry = names.substr(first, names.find('\n', first) - first);
  Answer back = call("restore_archived",
                     {{"accountId", account_.id}, {"folder", "Archive"}, {"path", path.string()}, {"file", entry}});
  EXPECT_TRUE(back.ok) << entry << ": " << back.value.dump();
  EXPECT_EQ(back.value, nullptr);
  // Searching for SEEN proves arrival and flag together, and the limit of 10 leaves room for a
  // message restored twice to show up.
  auto restored = search_on_server(state(), account_, "Archive", "SEEN", 10);
  ASSERT_TRUE(restored.ok()) << restored.error();
  EXPECT_EQ(restored->size(), 1u);
  EXPECT_EQ(call("restore_archived", {{"accountId", account_.id},
                                      {"folder", "Archive"},
                                      {"path", path.string()},
                                      {"file", "messages/99999-none.eml"}})
                .ok,
            false);
}

// The archive's disk fills up before the file is whole: the command fails
// with the sentence, no archive is left, and every message stays on the server.
TEST_F(ArchiveCommandsTest, AnArchiveNotCompleteOnDiskRemovesNothing) {
  // A local, so it is destroyed before the fixture's out_, the directory that holds its mount
  // point.
  tovra::testing::SmallDisk disk(out_ / "small", "256k");
  if (!disk.mounted()) GTEST_SKIP() << "a small tmpfs could not be mounted (" << disk.refusal() << "): run as root";
  const int year = this_year() - 2;
  // The fixed seed gives the same letters on every run. It must not be zero, because shifting and
  // xoring zero yields zero for ever.
  std::uint32_t noise = 2463534242u;
  for (int n = 0; n < 3; ++n) {
    // Letters of no pattern: the archive's compression cannot make them fit.
    std::string body;
    // Each line is 76 letters and a line end, 78 bytes, so the loop stops after 770 lines at
    // 60,060 bytes.
    while (body.size() < 60'000) {
      for (int i = 0; i < 76; ++i) {
        noise ^= noise << 13, noise ^= noise >> 17, noise ^= noise << 5;
        body += static_cast<char>('a' + noise % 26);
      }
      body += "\r\n";
    }
    // The Date header is fixed, while the year asked for moves with the clock; SINCE and BEFORE go
    // by the server's own date for a message, not by this header.
    deliver_raw_at("From: Ann <ann@example.test>\r\nSubject: Big " + std::to_string(n) +
                       "\r\nDate: Mon, 1 Jan 2024 00:00:00 +0000\r\n\r\n" + body,
                   mid_year(year) + n * 3600);
  }
  // Random letters carry about 4.7 bits each, so the three bodies need some 103,000 bytes even
  // when packed perfectly, well over the 65,536 left here.
  disk.fill_leaving(64 * 1024);
  const fs::path path = out_ / "small" / "year.zip";
  Answer written = call("archive_year", {{"accountId", account_.id},
                                         {"folder", "INBOX"},
                                         {"year", year},
                                         {"path", path.string()},
                                         {"deleteAfter", true}});
  ASSERT_FALSE(written.ok) << written.value.dump();
  EXPECT_NE(written.value.dump().find("No space left on device"), std::string::npos) << written.value.dump();
  EXPECT_FALSE(fs::exists(path));
  // The count is still three although deleteAfter was true: removal may not start before the
  // archive is whole.
  EXPECT_EQ(years(), json::Value({{{"year", year}, {"count", 3}}}));
}

TEST_F(ArchiveCommandsTest, RefusalsLeaveTheServerAndTheDiskAlone) {
  const fs::path path = out_ / "none.zip";
  EXPECT_EQ(call("archive_year", {{"accountId", account_.id},
                                  {"folder", "INBOX"},
                                  {"year", 2001},
                                  {"path", path.string()},
                                  {"deleteAfter", true}}),
            error("there is no mail from 2001 in INBOX"));
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(years(), json::Value::array());

  // Saved under the same id, so account_ stays paused for the rest of this test; the checks that
  // need it active have to come before this.
  Account paused = account_;
  paused.paused = true;
  ASSERT_TRUE(upsert_account(config_dir(), paused, std::nullopt).ok());
  EXPECT_EQ(call("archivable_years", {{"accountId", account_.id}, {"folder", "INBOX"}}),
            error(account_.name + " is paused"));

  Account pop = sync_testing::imap_account(user_, sync_testing::dovecot().pop3_port());
  pop.name = "Pop";
  pop.incoming.kind = IncomingKind::pop3;
  // Takes the saved account back, since the calls below address it by its id.
  pop = save(pop);
  EXPECT_EQ(call("archivable_years", {{"accountId", pop.id}, {"folder", "INBOX"}}),
            error("archiving needs server-side search, which POP3 doesn't have"));
  // The two commands refuse a POP3 account in different sentences, and here the refusal comes even
  // though no deletion is asked for.
  EXPECT_EQ(call("archive_year", {{"accountId", pop.id},
                                  {"folder", "INBOX"},
                                  {"year", 2001},
                                  {"path", path.string()},
                                  {"deleteAfter", false}}),
            error("Pop is a POP3 account \u2014 it has no server-side folders"));
  EXPECT_EQ(call("suggested_archive_name", {{"accountId", "acct_none"}, {"year", 2001}}),
            error("no account with id acct_none"));
}

}  // namespace
}  // namespace tovra::desktop::test
