/*
 * Exercises the writing, reading back and verifying of a zip that holds one year of mail. The
 * message builders feed write_year_archive; the finished zip is then examined through raw zip
 * records, the project's own reader and, where installed, the unzip program. Name, slug and time
 * rules are tested as plain functions without any zip, and verify_archive is also run on zips
 * written by hand that the real writer would not produce. Each test that touches files works in
 * its own temporary folders, so file counts in a folder can prove that nothing was left behind.
 */
#include "message/archive/year_archive.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "message/archive/archive_index_json.hpp"
#include "message/archive/archive_reader.hpp"
#include "common/civil_time.hpp"
#include "peers/process.hpp"
#include "store/work_record.hpp"
#include "support/temp_dir.hpp"
#include "zip_layout.hpp"

namespace tovra {
namespace {

using testing::read_zip_records;
using testing::TempDir;
namespace fs = std::filesystem;

ArchiveMessage message(std::string subject, std::int64_t date, std::string raw, std::uint32_t uid = 0) {
  ArchiveMessage m;
  m.envelope.message_id = "id-" + std::to_string(uid) + "@example.org";
  m.envelope.subject = std::move(subject);
  m.envelope.from = {"Ann Example", "ann@example.org"};
  m.envelope.to = {{"", "bob@example.org"}, {"Cy", "cy@example.org"}};
  m.envelope.date = date;
  m.envelope.uid = uid;
  m.envelope.seen = true;  // flags are not the archive's business
  m.raw = std::move(raw);
  return m;
}

std::string raw_message(std::string_view subject) {
  return "From: Ann Example <ann@example.org>\r\nSubject: " + std::string(subject) + "\r\n\r\nHello.\r\n";
}

// 2023-01-04, 2023-01-05 and 2023-03-14, all at noon UTC.
constexpr std::int64_t kJan4 = 1672833600;
constexpr std::int64_t kJan5 = 1672920000;
constexpr std::int64_t kMar14 = 1678795200;

// Covers the three subject shapes that matter for entry names: plain words, nothing at all, and
// punctuation that must be replaced. Several tests spell out the resulting names, so a change of
// subject, date or order here breaks them.
std::vector<ArchiveMessage> three_messages() {
  return {message("Invoice January", kJan4, raw_message("Invoice January"), 11),
          message("", kJan5, raw_message(""), 12),
          message("Re: Q3 report (final)", kMar14, raw_message("Re: Q3 report (final)"), 13)};
}

// Checks each entry's central and local header separately, since zip stores most of these fields
// twice and tools differ in which copy they use.
TEST(YearArchiveLayout, EntriesComeInOrderDeflatedDatedAndMarkedAsRegularFiles) {
  TempDir dir;
  const fs::path path = dir / "archive-2023.zip";
  auto messages = three_messages();
  auto index = write_year_archive(path, "Work", "me@example.org", "INBOX", 2023, messages);
  ASSERT_TRUE(index.ok()) << index.error();

  auto records = read_zip_records(path);
  std::vector<std::string> names;
  for (const auto& r : records) names.push_back(r.name);
  // Numbers follow the order of the input, starting at 1. The second message has no subject, so
  // its name ends after the date without a trailing hyphen, and the index and the note come after
  // the messages.
  EXPECT_EQ(names, (std::vector<std::string>{"messages/00001-2023-01-04-Invoice January.eml",
                                             "messages/00002-2023-01-05.eml",
                                             "messages/00003-2023-03-14-Re_ Q3 report _final_.eml", "index.json",
                                             "README.txt"}));
  for (const auto& r : records) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(r.local_name, r.name);
    // Method 8 is deflate; a stored entry would show 0.
    EXPECT_EQ(r.method, 8);
    EXPECT_EQ(r.local_method, 8);
    // A DOS date packs the year since 1980 in the top seven bits, then four bits of month and five
    // of day: year 0, month 1, day 1 gives 1 * 32 + 1 = 33, which is 0x0021. A fixed stamp keeps
    // the entry headers independent of when the archive was written.
    EXPECT_EQ(r.dos_date, 0x0021);  // 1980-01-01
    EXPECT_EQ(r.dos_time, 0);
    EXPECT_EQ(r.local_date, 0x0021);
    EXPECT_EQ(r.local_time, 0);
    EXPECT_EQ(r.made_by >> 8, 3);  // Unix, so the mode bits mean something
    // With Unix as the host system, the upper 16 bits hold the file mode: 0100000 marks a regular
    // file and 0644 its permissions once unpacked. This is separate from the mode of the zip
    // itself, which is 0600.
    EXPECT_EQ(r.external_attributes >> 16, 0100644u);
    EXPECT_EQ(r.flags & 1, 0) << "encrypted";
    EXPECT_EQ(r.flags & 0x800, 0) << "ASCII names carry no UTF-8 flag";
  }
  // The archive is built under the temporary name, so after a success that name must be gone and
  // only the final one left.
  EXPECT_FALSE(fs::exists(archive_temporary_path(path)));
}

TEST(YearArchiveLayout, NamesOutsideAsciiCarryTheUtf8Flag) {
  TempDir dir;
  const fs::path path = dir / "a.zip";
  std::vector<ArchiveMessage> messages = {message("Счёт за январь", kJan4, raw_message("x"), 1),
                                          message("plain", kJan5, raw_message("y"), 2)};
  auto index = write_year_archive(path, "Work", "me@example.org", "INBOX", 2023, messages);
  ASSERT_TRUE(index.ok()) << index.error();
  auto records = read_zip_records(path);
  // Two messages plus index.json and README.txt.
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[0].name, "messages/00001-2023-01-04-Счёт за январь.eml");
  // Bit 11 tells a reader that the name is UTF-8. It has to be set in both headers, or a tool that
  // reads only one of them would show a garbled name.
  EXPECT_EQ(records[0].flags & 0x800, 0x800);
  EXPECT_EQ(records[0].local_flags & 0x800, 0x800);
  EXPECT_EQ(records[1].flags & 0x800, 0);
}

// Whether a program of that name is on PATH, without running it.
bool on_path(const std::string& name) {
  // getenv gives null when PATH is unset, and a string_view must not be built from null, so that
  // case becomes an empty list and the result is false.
  const char* path = std::getenv("PATH");
  std::string_view rest = path ? path : "";
  while (!rest.empty()) {
    // For "/usr/bin:/bin" the first round takes "/usr/bin" and leaves "/bin". In the second no
    // colon is found, substr(0, npos) takes the whole rest, and rest becomes empty, which ends the
    // loop.
    const std::size_t colon = rest.find(':');
    const std::string_view dir = rest.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    if (!dir.empty() && ::access((std::string(dir) + "/" + name).c_str(), X_OK) == 0) return true;
  }
  return false;
}

// The archive is meant for any zip tool: Info-ZIP's unzip tests every entry's
// data and CRC-32 and lists the names as written.
TEST(YearArchiveLayout, InfoZipUnzipTestsTheArchiveCleanAndListsItsEntries) {
  if (!on_path("unzip")) GTEST_SKIP() << "unzip is not on PATH (scripts/install-deps.sh installs it)";
  TempDir dir;
  const fs::path path = dir / "archive-2023.zip";
  auto messages = three_messages();
  std::string large;
  for (int i = 0; i < 3000; ++i) large += "line " + std::to_string(i) + " of a long message\r\n";
  messages[2].raw += large;  // about 90 KB, so unzip inflates a real stream
  messages.push_back(message("Счёт за январь", kMar14, raw_message("x"), 14));
  auto index = write_year_archive(path, "Work", "me@example.org", "INBOX", 2023, messages);
  ASSERT_TRUE(index.ok()) << index.error();

  std::string output;
  EXPECT_EQ(peers::run_program({"unzip", "-t", path.string()}, &output), 0) << output;
  EXPECT_NE(output.find("No errors detected in compressed data of " + path.string() + "."), std::string::npos)
      << output;
  for (const char* name : {"messages/00001-2023-01-04-Invoice January.eml", "index.json", "README.txt"}) {
    EXPECT_NE(output.find(std::string("testing: ") + name), std::string::npos) << name << "\n" << output;
  }

  // Names, one a line, in entry order; the name outside ASCII is left out of
  // the comparison since unzip shows it in the terminal's character set.
  ASSERT_EQ(peers::run_program({"unzip", "-Z1", path.string()}, &output), 0) << output;
  // Output was already filled by the run before, so this check also relies on run_program
  // replacing the old text. The fourth name is compared only up to its date, where the Cyrillic
  // part begins.
  EXPECT_TRUE(output.starts_with("messages/00001-2023-01-04-Invoice January.eml\n"
                                 "messages/00002-2023-01-05.eml\n"
                                 "messages/00003-2023-03-14-Re_ Q3 report _final_.eml\n"
                                 "messages/00004-2023-03-14-"))
      << output;
  EXPECT_TRUE(output.ends_with(".eml\nindex.json\nREADME.txt\n")) << output;

  // And it inflates a message to the bytes that were given.
  ASSERT_EQ(peers::run_program({"unzip", "-p", path.string(), "messages/00003-2023-03-14-Re_ Q3 report _final_.eml"},
                               &output),
            0);
  // With -p unzip prints the entry's contents and no headings, so the output can be compared with
  // the raw message as it stands.
  EXPECT_EQ(output, messages[2].raw);
}

TEST(YearArchiveLayout, MessagesAreStoredByteForByte) {
  TempDir dir;
  const fs::path path = dir / "a.zip";
  std::string binary;
  // The body holds each byte value once, including NUL, a bare CR and a bare LF, so any text
  // conversion or C string handling on the way would show. The counter is an int because an 8-bit
  // one could not reach 256 to end the loop.
  for (int i = 0; i < 256; ++i) binary += static_cast<char>(i);
  std::vector<ArchiveMessage> messages = {message("bytes", kJan4, "Subject: bytes\r\n\r\n" + binary, 1)};
  ASSERT_TRUE(write_year_archive(path, "Work", "me@example.org", "INBOX", 2023, messages).ok());
  auto back = read_archived_eml(path, "messages/00001-2023-01-04-bytes.eml");
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(*back, messages[0].raw);
}

TEST(YearArchiveIndex, IndexJsonHoldsEveryKeyInOrderWithTwoSpaceIndentation) {
  TempDir dir;
  const fs::path path = dir / "a.zip";
  // The quotes in the subject are treated in two ways: the index keeps them, escaped as JSON,
  // while the file name gets underscores. Date 0 is a real date here, not a missing one, and lands
  // in 1970.
  ArchiveMessage m = message("Invoice \"January\"", 0, "Subject: x\r\n\r\nabc", 42);
  m.envelope.size = 0;  // unknown: the raw length stands in
  m.envelope.has_attachments = true;
  m.envelope.to = {{"Bob", "bob@example.org"}};
  std::vector<ArchiveMessage> messages = {m};
  auto before = std::chrono::system_clock::now();
  auto index = write_year_archive(path, "Work", "me@example.org", "Archive/2023", 1970, messages);
  ASSERT_TRUE(index.ok()) << index.error();

  auto records = read_zip_records(path);
  auto text = read_archived_eml(path, "index.json");  // any entry reads back through the same reader
  ASSERT_TRUE(text.ok()) << text.error();
  // The creation time comes from the clock, so the expected text borrows it from the returned
  // index. The raw message is 10 + 4 + 3 = 17 bytes, which is both the message's size and
  // total_bytes.
  const std::string created_at = std::to_string(index->created_at);
  const std::string expected =
      "{\n"
      "  \"app\": \"tovra-email-archive\",\n"
      "  \"format\": 1,\n"
      "  \"created_at\": " + created_at + ",\n"
      "  \"created_iso\": \"" + index->created_iso + "\",\n"
      "  \"account\": \"Work\",\n"
      "  \"account_email\": \"me@example.org\",\n"
      "  \"folder\": \"Archive/2023\",\n"
      "  \"year\": 1970,\n"
      "  \"count\": 1,\n"
      "  \"total_bytes\": 17,\n"
      "  \"messages\": [\n"
      "    {\n"
      "      \"file\": \"messages/00001-1970-01-01-Invoice _January_.eml\",\n"
      "      \"message_id\": \"id-42@example.org\",\n"
      "      \"subject\": \"Invoice \\\"January\\\"\",\n"
      "      \"from\": {\n"
      "        \"name\": \"Ann Example\",\n"
      "        \"address\": \"ann@example.org\"\n"
      "      },\n"
      "      \"to\": [\n"
      "        {\n"
      "          \"name\": \"Bob\",\n"
      "          \"address\": \"bob@example.org\"\n"
      "        }\n"
      "      ],\n"
      "      \"date\": 0,\n"
      "      \"date_iso\": \"1970-01-01T00:00:00Z\",\n"
      "      \"size\": 17,\n"
      "      \"has_attachments\": true,\n"
      "      \"original_uid\": 42\n"
      "    }\n"
      "  ]\n"
      "}";
  EXPECT_EQ(*text, expected);

  auto seconds = [](auto t) {
    return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
  };
  // The text comparison above would accept any creation time, so it is bounded here by clock
  // readings from before and after the write. Both are cut to whole seconds because created_at has
  // no fraction.
  EXPECT_GE(index->created_at, seconds(before));
  EXPECT_LE(index->created_at, seconds(std::chrono::system_clock::now()));
  // The form "1970-01-01T00:00:00Z" is 20 characters long.
  EXPECT_EQ(index->created_iso.size(), 20u);
  EXPECT_EQ(index->created_iso.back(), 'Z');

  auto read = read_archive_index(path);
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(*read, *index) << "the returned index is the stored one";
}

TEST(YearArchiveIndex, SizeComesFromTheEnvelopeAndTotalBytesFromTheRawMessages) {
  TempDir dir;
  const fs::path path = dir / "a.zip";
  ArchiveMessage known = message("a", kJan4, std::string(100, 'a'), 1);
  // The envelope's size deliberately disagrees with the 100 raw bytes, to show which number goes
  // where: the entry reports 5000, while the total counts raw bytes, 100 + 30 = 130.
  known.envelope.size = 5000;
  ArchiveMessage unknown = message("b", kJan5, std::string(30, 'b'), 2);
  std::vector<ArchiveMessage> messages = {known, unknown};
  auto index = write_year_archive(path, "Work", "me@example.org", "INBOX", 2023, messages);
  ASSERT_TRUE(index.ok()) << index.error();
  EXPECT_EQ(index->count, 2u);
  EXPECT_EQ(index->total_bytes, 130u);
  EXPECT_EQ(index->messages[0].size, 5000u);
  EXPECT_EQ(index->messages[1].size, 30u);
  EXPECT_EQ(index->messages[1].original_uid, 2u);
}

TEST(YearArchiveIndex, TextThatIsNotUtf8IsStoredWithReplacementCharacters) {
  TempDir dir;
  const fs::path path = dir / "a.zip";
  // The byte E9 followed by a space is not valid UTF-8, and JSON text has to be.
  std::vector<ArchiveMessage> messages = {message("caf\xE9 menu", kJan4, raw_message("x"), 1)};
  auto index = write_year_archive(path, "Work", "me@example.org", "INBOX", 2023, messages);
  ASSERT_TRUE(index.ok()) << index.error();
  // One bad byte becomes one U+FFFD, whose UTF-8 form is EF BF BD. The file name gets an
  // underscore instead, as for other characters that names do not keep.
  EXPECT_EQ(index->messages[0].subject, "caf\xEF\xBF\xBD menu");
  EXPECT_EQ(index->messages[0].file, "messages/00001-2023-01-04-caf_ menu.eml");
  auto read = read_archive_index(path);
  ASSERT_TRUE(read.ok()) << read.error();
  // Holds only because the returned index already carries the replaced subject. If it kept the
  // caller's original bytes, it would differ from what is stored.
  EXPECT_EQ(*read, *index);
}

TEST(YearArchiveReadme, NoteIsFilledFromTheIndexWithLfLineEnds) {
  TempDir dir;
  const fs::path path = dir / "a.zip";
  auto messages = three_messages();
  auto index = write_year_archive(path, "Work", "me@example.org", "INBOX", 2023, messages);
  ASSERT_TRUE(index.ok()) << index.error();
  auto readme = read_archived_eml(path, "README.txt");
  ASSERT_TRUE(readme.ok()) << readme.error();
  EXPECT_EQ(*readme,
            "Tovra Email archive\n"
            "===================\n"
            "\n"
            "3 message(s) from INBOX (me@example.org), 2023.\n"
            "Archived " + index->created_iso + ".\n"
            "\n"
            "messages/   one file per message, in standard .eml format. Any mail\n"
            "            program can open these, and so can a text editor.\n"
            "index.json  a list of every message with sender, subject and date, so\n"
            "            you can find something without opening them all.\n"
            "\n"
            "Nothing here is encrypted or specific to Tovra Email. That is deliberate:\n"
            "an archive should outlive the program that made it.\n");
  // Calling the formatter on the returned index must give the stored note again, so the text
  // depends on nothing but the index.
  EXPECT_EQ(format_readme(*index), *readme);
}

// ---- names -----------------------------------------------------------------

struct SlugCase {
  const char* label;
  std::string subject;
  std::string slug;
};

TEST(YearArchiveNames, SlugRules) {
  const std::string eighty(80, 'x');
  // The limit applies after runs of spaces are collapsed and the ends trimmed, and a space exposed
  // by the cut is trimmed too: 59 letters and " bcd" are cut to 59 letters and a space, then to 59
  // letters. Unlike spaces, underscores are not collapsed, so "?!*" gives three. Some literals are
  // split because a hex escape takes every hex digit after it: "\x7fd" would be read as a single
  // character.
  const SlugCase cases[] = {
      {"letters and spaces stay", "Invoice January", "Invoice January"},
      {"punctuation becomes underscores", "Re: Q3 report (final)", "Re_ Q3 report _final_"},
      {"only punctuation", "?!*", "___"},
      {"only spaces", "    ", ""},
      {"empty", "", ""},
      {"runs of spaces collapse, ends trimmed", "  a   b  ", "a b"},
      {"hyphen stays", "follow-up", "follow-up"},
      {"other scripts stay", "Ναι 東京 ١٢٣", "Ναι 東京 ١٢٣"},
      {"vowel signs of a script stay", "किताबें", "किताबें"},
      {"cut to 60 characters", eighty, std::string(60, 'x')},
      {"cut counts characters, not bytes", std::string(30, 'a') + std::string(40, 'a') + "", std::string(60, 'a')},
      {"a space left at the cut goes", std::string(59, 'a') + " bcd", std::string(59, 'a')},
      {"no path pieces survive", "../../etc/passwd", "______etc_passwd"},
      {"backslashes, tabs and control characters", "a\\b\tc\x01\x7f" "d", "a_b_c__d"},
      {"bytes that are not UTF-8", "a\xFF\xFE" "b", "a__b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(message_slug(c.subject), c.slug) << c.label;
  }
  // Built with a count because a literal would end at its first NUL. Each NUL turns into its own
  // underscore, and the cut leaves 60 of the 70.
  EXPECT_EQ(message_slug(std::string(70, '\0') ), std::string(60, '_'));
  std::string greek;
  for (int i = 0; i < 80; ++i) greek += "λ";
  std::string sixty_greek;
  for (int i = 0; i < 60; ++i) sixty_greek += "λ";
  // Each of these letters takes two bytes, so the result is 120 bytes long. A limit counted in
  // bytes would stop at 30 letters.
  EXPECT_EQ(message_slug(greek), sixty_greek);
}

struct EntryNameCase {
  const char* label;
  std::uint64_t number;
  std::int64_t date;
  std::string subject;
  std::string name;
};

TEST(YearArchiveNames, EntryNameRules) {
  // The number is padded to five digits but never cut, so 100000 keeps all six. The datable limits
  // are 9999-12-30T22:00:00Z at the top and -9999-01-02T01:59:59Z at the bottom, and one second
  // beyond either gives "undated" in place of the date. In "00005--9999" the first hyphen is the
  // separator and the second the minus sign of the year.
  const EntryNameCase cases[] = {
      {"first message", 1, kJan4, "Invoice January", "messages/00001-2023-01-04-Invoice January.eml"},
      {"empty subject", 2, kJan5, "", "messages/00002-2023-01-05.eml"},
      {"five digits is a minimum width", 100000, kJan4, "x", "messages/100000-2023-01-04-x.eml"},
      {"date 0", 7, 0, "", "messages/00007-1970-01-01.eml"},
      {"before 1970", 3, -86400, "", "messages/00003-1969-12-31.eml"},
      // 00:30 on 1 January in a zone two hours ahead is 22:30 UTC the day before.
      {"the UTC date names the file", 4, 1672525800, "", "messages/00004-2022-12-31.eml"},
      {"earliest datable", 5, -377705023201, "", "messages/00005--9999-01-02.eml"},
      {"below the datable span", 5, -377705023202, "", "messages/00005-undated.eml"},
      {"latest datable", 6, 253402207200, "", "messages/00006-9999-12-30.eml"},
      {"above the datable span", 6, 253402207201, "", "messages/00006-undated.eml"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(message_entry_name(c.number, c.date, c.subject), c.name) << c.label;
  }
}

TEST(YearArchiveNames, TemporaryPathReplacesTheExtension) {
  // An existing extension gives way to ".zip.part" and a missing one is simply added. As a result,
  // targets in one folder that differ only in their extension share a temporary name.
  EXPECT_EQ(archive_temporary_path("/a/archive-2023.zip"), fs::path("/a/archive-2023.zip.part"));
  EXPECT_EQ(archive_temporary_path("/a/archive"), fs::path("/a/archive.zip.part"));
  EXPECT_EQ(archive_temporary_path("/a/archive.tar"), fs::path("/a/archive.zip.part"));
}

TEST(YearArchiveNames, IsoTimeIsUtcAndEmptyOutsideTheDatableSpan) {
  EXPECT_EQ(archive_iso_time(0), "1970-01-01T00:00:00Z");
  // 3723 seconds are 1 hour, 2 minutes and 3 seconds, added to noon.
  EXPECT_EQ(archive_iso_time(kMar14 + 3723), "2023-03-14T13:02:03Z");
  EXPECT_EQ(archive_iso_time(-1), "1969-12-31T23:59:59Z");
  // 2000 is a leap year although it is divisible by 100, because it is also divisible by 400.
  EXPECT_EQ(archive_iso_time(951782400), "2000-02-29T00:00:00Z");
  // The limits are the same as for entry names, but here a time outside them gives an empty string
  // rather than the word "undated".
  EXPECT_EQ(archive_iso_time(253402207201), "");
  EXPECT_EQ(archive_iso_time(-377705023202), "");
}

// ---- writing, verifying and replacing ---------------------------------------

TEST(YearArchiveWrite, MissingFoldersAreCreated) {
  TempDir dir;
  const fs::path path = dir / "deep" / "er" / "a.zip";
  auto messages = three_messages();
  auto index = write_year_archive(path, "Work", "me@example.org", "INBOX", 2023, messages);
  ASSERT_TRUE(index.ok()) << index.error();
  EXPECT_TRUE(fs::is_regular_file(path));
}

// Uses lstat so that a symbolic link is reported as a link and not as its target. A failure gives
// 0, which is neither a regular file nor mode 0600, so the checks below fail for a missing file.
mode_t mode_of(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 ? info.st_mode : 0;
}

// A year of mail is private whatever the umask, also over an older file.
TEST(YearArchiveWrite, AnExistingFileIsReplacedByTheVerifiedArchiveForTheUserAlone) {
  TempDir dir;
  const fs::path path = dir / "a.zip";
  testing::write_file(path, "old content");
  // The old file is open to everybody. If the writer reused it or copied its mode, the final check
  // for 0600 would fail.
  fs::permissions(path, fs::perms::all);
  auto messages = three_messages();
  // With a umask of 0 nothing strips permission bits, so 0600 can only come from the writer
  // itself. The umask belongs to the whole process and is put back before the first ASSERT, which
  // could leave the test early.
  const mode_t mask = ::umask(0);
  auto index = write_year_archive(path, "Work", "me@example.org", "INBOX", 2023, messages);
  ::umask(mask);
  ASSERT_TRUE(index.ok()) << index.error();
  auto read = read_archive_index(path);
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read->count, 3u);
  EXPECT_TRUE(S_ISREG(mode_of(path)));
  EXPECT_EQ(mode_of(path) & 07777, 0600u);
}

// A writer killed while libzip writes: its temporary files hold mail, are
// private even under umask 0, stay while it lives, and once it is dead the
// next sweep of its record takes them.
TEST(YearArchiveWrite, WhatAKilledWriterLeavesIsPrivateAndSweptAway) {
  // The work record gets a folder of its own, so that the file counts in dir cover only what the
  // archive writer put there.
  TempDir config;
  TempDir dir;
  const fs::path path = dir / "a.zip";
  const fs::path temporary = archive_temporary_path(path);
  // The child sends one byte through this pipe when it has reached the point at which it is to be
  // killed; this takes the place of a timed wait.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::umask(0);
    auto record = WorkRecord::begin(config.path(), temporary);
    // The record must name the temporary file before the write begins, or a later sweep would not
    // know about it. The child leaves through _exit because a normal return would run the
    // destructors of the copied TempDir objects and remove folders the parent still uses.
    if (!record.ok() || !*record || !(*record)->name({temporary}, {}).ok()) ::_exit(1);
    auto messages = three_messages();
    std::vector<Envelope> envelopes;
    for (const auto& m : messages) envelopes.push_back(m.envelope);
    (void)write_year_archive(path, "Work", "me@example.org", "INBOX", 2023, envelopes,
                             [&](std::size_t i) -> Result<std::string> {
                               if (i == 2) {
                                 // Two messages are in libzip's file: stop here until killed.
                                 if (::write(ready[1], "r", 1) != 1) ::_exit(2);
                                 // pause returns after a handled signal, so it sits in a loop; the
                                 // child can leave this callback only by being killed.
                                 for (;;) ::pause();
                               }
                               return messages.at(i).raw;
                             });
    ::_exit(3);
  }
  char byte = 0;
  // Blocks until the child has handed over two messages and is waiting in the third, so the
  // listing below sees the write half done.
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  std::vector<fs::path> written;
  for (const auto& item : fs::directory_iterator(dir.path())) written.push_back(item.path());
  ASSERT_EQ(written.size(), 2u) << "the temporary file and libzip's";
  for (const fs::path& file : written) {
    // The shared prefix covers both files, since libzip builds its own temporary name by adding a
    // suffix to the name it was given.
    EXPECT_TRUE(file.filename().string().starts_with("a.zip.part")) << file;
    EXPECT_EQ(mode_of(file) & 07777, 0600u) << file;
  }
  // Swept while the child still runs: both files have to survive, or one process could delete
  // another's archive in the making.
  sweep_unfinished_work(config.path());
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2) << "a live writer's";

  ::kill(child, SIGKILL);
  // Killing is not immediate, and a dead child keeps its process id until it is waited for. Only
  // after this call is the writer fully gone for the second sweep.
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  ::close(ready[0]);
  ::close(ready[1]);
  sweep_unfinished_work(config.path());
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 0);
  // The record itself has to go as well, not only the files it names.
  EXPECT_EQ(std::distance(fs::directory_iterator(unfinished_work_folder(config.path())), fs::directory_iterator()), 0);
}

TEST(YearArchiveWrite, ATemporaryFileThatCannotBeCreatedIsNamedAndNothingIsWritten) {
  TempDir dir;
  const fs::path path = dir / "a.zip";
  testing::write_file(path, "old content");
  // A folder in the way of the temporary name fails the creation even for root.
  fs::create_directory(dir / "a.zip.part");
  auto messages = three_messages();
  auto index = write_year_archive(path, "Work", "me@example.org", "INBOX", 2023, messages);
  ASSERT_FALSE(index.ok());
  // The message names the temporary path, not the requested one, because that is where the
  // creation failed. The old archive stays as it was, since it would be replaced only after a
  // finished and verified write.
  EXPECT_EQ(index.error(), "could not create " + (dir / "a.zip.part").string() + ": Is a directory");
  EXPECT_EQ(testing::read_file(path), "old content");
}

TEST(YearArchiveWrite, ALinkAtTheTemporaryNameIsNotFollowed) {
  TempDir dir;
  testing::write_file(dir / "precious.txt", "keep me");
  fs::create_symlink(dir / "precious.txt", dir / "a.zip.part");
  auto messages = three_messages();
  auto index = write_year_archive(dir / "a.zip", "Work", "me@example.org", "INBOX", 2023, messages);
  ASSERT_FALSE(index.ok());
  // This is the system's text for ELOOP, which open reports for a link at the last part of the
  // path when told not to follow it. Following it would have overwritten the link's target with
  // the archive.
  EXPECT_EQ(index.error(), "could not create " + (dir / "a.zip.part").string() + ": Too many levels of symbolic links");
  EXPECT_EQ(testing::read_file(dir / "precious.txt"), "keep me");
  EXPECT_FALSE(fs::exists(dir / "a.zip"));
}

TEST(YearArchiveWrite, AFolderThatCannotBeCreatedGivesTheSystemTextAlone) {
  TempDir dir;
  testing::write_file(dir / "file", "x");
  auto messages = three_messages();
  auto index = write_year_archive(dir / "file" / "sub" / "a.zip", "Work", "me@example.org", "INBOX", 2023, messages);
  ASSERT_FALSE(index.ok());
  // A plain file stands where a folder is needed, so making "sub" under it fails. This error
  // carries no path and no "could not create", unlike a failure at the temporary file.
  EXPECT_EQ(index.error(), "Not a directory");
}

TEST(YearArchiveWrite, AFailedReadBackLeavesTheOldFileAndNoTemporaryFile) {
  TempDir dir;
  const fs::path path = dir / "a.zip";
  testing::write_file(path, "old content");
  // A message with an empty raw text is written without complaint and is caught only when the
  // archive is read back, so it serves to make verification fail after a complete write.
  std::vector<ArchiveMessage> messages = {message("first", kJan4, raw_message("first"), 1),
                                          message("empty", kJan5, "", 2),
                                          message("last", kMar14, raw_message("last"), 3)};
  auto index = write_year_archive(path, "Work", "me@example.org", "INBOX", 2023, messages);
  ASSERT_FALSE(index.ok());
  // The empty message sits in the middle: the check reads every entry, not
  // only the first and the last.
  EXPECT_EQ(index.error(), "messages/00002-2023-01-05-empty.eml is empty in the archive \u2014 nothing was deleted");
  EXPECT_EQ(testing::read_file(path), "old content");
  EXPECT_FALSE(fs::exists(archive_temporary_path(path)));
  // The one remaining entry is the old file.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(YearArchiveWrite, ASingleMessageArchiveIsWrittenAndVerified) {
  TempDir dir;
  const fs::path path = dir / "a.zip";
  // With one message the first and the last entry are the same, the smallest list the check has to
  // handle.
  std::vector<ArchiveMessage> messages = {message("only", kJan4, raw_message("only"), 1)};
  auto index = write_year_archive(path, "Work", "me@example.org", "INBOX", 2023, messages);
  ASSERT_TRUE(index.ok()) << index.error();
  EXPECT_TRUE(verify_archive(path, 1).ok());
}

// ---- streaming from a message source ------------------------------------------

// Text that deflate cannot shrink to nothing, so libzip reads it in many pieces.
std::string varied_text(std::size_t size, std::uint32_t seed) {
  std::string text;
  text.reserve(size);
  while (text.size() < size) {
    // Unsigned arithmetic wraps modulo 2^32, so a given seed yields the same text on every run.
    seed = seed * 1664525u + 1013904223u;
    text += static_cast<char>('a' + (seed >> 24) % 26);
    // With this multiplier and increment the low four bits run through all 16 values before
    // repeating, so a line break follows every sixteenth letter. The letters come from the top
    // byte, which varies far less regularly.
    if ((seed & 0xF) == 0) text += "\r\n";
  }
  // The last round can add a letter and a line break and so overshoot by up to two characters;
  // this cuts the text back to the exact size.
  text.resize(size);
  return text;
}

TEST(YearArchiveStreaming, EachMessageIsAskedForOnceInOrderAndItsBytesMakeTheSizes) {
  TempDir dir;
  const fs::path path = dir / "a.zip";
  auto messages = three_messages();
  messages[1].raw = "Subject: big\r\n\r\n" + varied_text(300'000, 7);
  messages.push_back(message("last", kMar14, raw_message("last"), 14));
  std::vector<Envelope> envelopes;
  for (auto& m : messages) {
    m.envelope.size = 0;  // unknown: the bytes the source gives stand in
    envelopes.push_back(m.envelope);
  }
  std::vector<std::size_t> asked;
  auto index = write_year_archive(path, "Work", "me@example.org", "INBOX", 2023, envelopes,
                                  [&](std::size_t i) -> Result<std::string> {
                                    asked.push_back(i);
                                    return messages.at(i).raw;
                                  });
  ASSERT_TRUE(index.ok()) << index.error();
  // A source may have to fetch each message, so asking twice would double the work, and asking out
  // of order would break any source that reads sequentially.
  EXPECT_EQ(asked, (std::vector<std::size_t>{0, 1, 2, 3}));

  std::uint64_t total = 0;
  for (std::size_t i = 0; i < messages.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(index->messages[i].size, messages[i].raw.size());
    total += messages[i].raw.size();
    // Looks the entry up by the name in the index, which shows that each listed name leads to its
    // own message's bytes.
    auto back = read_archived_eml(path, index->messages[i].file);
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(*back, messages[i].raw);
  }
  EXPECT_EQ(index->total_bytes, total);
  auto text = read_archived_eml(path, "index.json");
  ASSERT_TRUE(text.ok()) << text.error();
  EXPECT_EQ(*text, index_to_pretty_json(*index));
}

TEST(YearArchiveStreaming, AMessageThatCannotBeLoadedFailsTheWholeWriteAndLeavesNothing) {
  // Fails at the first, the middle and the last message, since each leaves a different amount
  // already written, and also with an old archive present that has to survive.
  const struct {
    std::size_t failing;  // counted from 0
    bool old_file;
  } cases[] = {{0, false}, {1, true}, {2, false}, {2, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE("message " + std::to_string(c.failing + 1) + (c.old_file ? " over an old file" : ""));
    TempDir dir;
    const fs::path path = dir / "a.zip";
    if (c.old_file) testing::write_file(path, "old content");
    auto messages = three_messages();
    std::vector<Envelope> envelopes;
    for (const auto& m : messages) envelopes.push_back(m.envelope);
    auto index = write_year_archive(path, "Work", "me@example.org", "INBOX", 2023, envelopes,
                                    [&](std::size_t i) -> Result<std::string> {
                                      if (i == c.failing) return fail("the mail server closed the connection");
                                      return messages.at(i).raw;
                                    });
    ASSERT_FALSE(index.ok());
    // The callback counts from 0 but the error counts from 1: a failure at index 1 is reported as
    // message 2.
    EXPECT_EQ(index.error(), "could not read message " + std::to_string(c.failing + 1) +
                                 " for the archive: the mail server closed the connection");
    if (c.old_file) EXPECT_EQ(testing::read_file(path), "old content");
    else EXPECT_FALSE(fs::exists(path));
    // Neither our temporary file nor one of libzip's is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), c.old_file ? 1 : 0);
  }
}

// ---- verify_archive on archives written by hand -------------------------------

std::string index_listing(std::vector<std::string> files, std::uint64_t count) {
  // Writes an index by hand with only some of the usual keys. The count is a separate argument, so
  // it can contradict the list: one file and a count of 4 give a single listed message and
  // "count":4. File names go in without JSON escaping, so they must not contain quotes or
  // backslashes.
  std::string text = R"({"app":"tovra-email-archive","format":1,"created_at":0,"year":2023,"count":)" +
                     std::to_string(count) + R"(,"total_bytes":0,"messages":[)";
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (i) text += ",";
    text += R"({"file":")" + files[i] + R"(","date":0})";
  }
  return text + "]}";
}

TEST(YearArchiveVerify, ArchivesThatDoNotComeBackWhole) {
  using Entries = std::vector<std::pair<std::string, std::string>>;
  const std::vector<std::string> three = {"messages/1.eml", "messages/2.eml", "messages/3.eml"};
  // Here expected is the number the caller believes was written, and count is what the index
  // claims. In the first case the index agrees with itself, 2 and 2, and only the caller's 3
  // exposes the loss. In the second the list is right and the count of 4 is what gets reported.
  // The last two pass the count check and fail when the entries themselves are read.
  const struct {
    const char* label;
    Entries messages;
    std::vector<std::string> listed;
    std::uint64_t count;
    std::uint64_t expected;
    std::string error;
  } cases[] = {
      {"the index lists fewer messages than were written",
       {{"messages/1.eml", "a"}, {"messages/2.eml", "b"}, {"messages/3.eml", "c"}},
       {"messages/1.eml", "messages/2.eml"}, 2, 3,
       "the archive came back with 2 of 3 messages \u2014 nothing was deleted"},
      {"the count disagrees with the list", {{"messages/1.eml", "a"}}, {"messages/1.eml"}, 4, 1,
       "the archive came back with 4 of 1 messages \u2014 nothing was deleted"},
      {"a listed message is missing from the zip", {{"messages/1.eml", "a"}, {"messages/3.eml", "c"}}, three, 3, 3,
       "messages/2.eml is not in this archive"},
      {"a message in the middle is empty", {{"messages/1.eml", "a"}, {"messages/2.eml", ""}, {"messages/3.eml", "c"}},
       three, 3, 3, "messages/2.eml is empty in the archive \u2014 nothing was deleted"},
  };
  TempDir dir;
  const fs::path path = dir / "a.zip";
  for (const auto& c : cases) {
    // The case is const, so the index entry is added to a copy.
    Entries entries = c.messages;
    entries.emplace_back("index.json", index_listing(c.listed, c.count));
    testing::write_plain_zip(path, entries);
    auto verified = verify_archive(path, c.expected);
    ASSERT_FALSE(verified.ok()) << c.label;
    EXPECT_EQ(verified.error(), c.error) << c.label;
  }
}

TEST(YearArchiveVerify, ADamagedMiddleEntryFails) {
  TempDir dir;
  const fs::path path = dir / "a.zip";
  testing::write_plain_zip(path, {{"messages/1.eml", "a"},
                                  {"messages/2.eml", "b"},
                                  {"messages/3.eml", "c"},
                                  {"index.json", index_listing({"messages/1.eml", "messages/2.eml", "messages/3.eml"}, 3)}});
  // Verifies the undamaged zip first, so the failure further down can only come from the patched
  // bytes.
  ASSERT_TRUE(verify_archive(path, 3).ok());
  auto records = read_zip_records(path);
  // The patches below go to the second record by position, so this makes sure that it is the
  // intended entry.
  ASSERT_EQ(records[1].name, "messages/2.eml");
  // A wrong checksum in both headers: the stored bytes no longer match it.
  const std::string wrong_crc("\x01\x02\x03\x04", 4);
  // In the zip format the CRC-32 lies 14 bytes into a local header and 16 bytes into a central
  // directory header. Both copies get the same wrong value, so the headers still agree with each
  // other and the mismatch shows up only when the data is read.
  testing::patch_file(path, records[1].local_offset + 14, wrong_crc);
  testing::patch_file(path, records[1].central_offset + 16, wrong_crc);
  auto verified = verify_archive(path, 3);
  ASSERT_FALSE(verified.ok());
  // The entry's size is intact and not zero, so a check that looked only at names and sizes would
  // pass; the error proves that the contents are read to the end.
  EXPECT_EQ(verified.error(), "could not read messages/2.eml from the archive: CRC error");
}

}  // namespace
}  // namespace tovra
