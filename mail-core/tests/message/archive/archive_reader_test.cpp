/*
 * Exercises reading archives back from disk: read_archive_index, read_archived_eml and
 * verify_archive run on real files in a temporary folder, and their results or error sentences are
 * compared. Files come from write_plain_zip, where the test picks names and contents, or from
 * write_year_archive, where the real layout matters. To damage one, a test finds offsets with
 * read_zip_records and overwrites bytes with patch_file, or writes a cut copy. The tests keep the
 * kinds of failure apart: the file cannot be opened, it is no zip, an entry is absent, its bytes
 * are bad, or the JSON is wrong.
 */
#include "message/archive/archive_reader.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "message/archive/year_archive.hpp"
#include "support/temp_dir.hpp"
#include "support/watchdog.hpp"
#include "zip_layout.hpp"

namespace tovra {
namespace {

using testing::TempDir;
using testing::write_plain_zip;
namespace fs = std::filesystem;

// These keys are enough for an index to be read. The account, folder, created_iso and messages
// keys are left out and read as empty.
constexpr const char* kMinimalIndex =
    R"({"app":"tovra-email-archive","format":1,"created_at":1700000000,"year":2023,"count":0,"total_bytes":0})";

// Bytes deflate cannot shrink, so they are stored as they are and a flipped
// byte changes the content rather than the compressed stream.
std::string incompressible(std::size_t n) {
  std::string out;
  // The seed is fixed, so every run gives the same bytes, and a longer result begins with the
  // shorter one.
  std::uint32_t state = 12345;
  for (std::size_t i = 0; i < n; ++i) {
    state = state * 1103515245u + 12345u;
    // The top byte is used because the low bits of such a generator repeat after a few steps. The
    // first state is 3554416254, which gives the byte 0xD3.
    out += static_cast<char>(state >> 24);
  }
  return out;
}

TEST(ArchiveOpen, FilesThatAreNoArchives) {
  TempDir dir;
  testing::write_file(dir / "notes.zip", "just some text, not a zip at all\n");
  testing::write_file(dir / "empty.zip", "");
  fs::create_directory(dir / "folder.zip");
  // Opening a pipe for reading normally blocks until something opens it for writing, so a reader
  // that does not look at the file type first would hang here.
  testing::make_fifo(dir / "pipe.zip");
  struct Case {
    fs::path path;
    std::string error;
  } cases[] = {
      {dir / "missing.zip", "could not open " + (dir / "missing.zip").string() + ": No such file or directory"},
      {dir / "folder.zip", "could not open " + (dir / "folder.zip").string() + ": it is a folder"},
      {dir / "pipe.zip", "could not open " + (dir / "pipe.zip").string() + ": it is not a regular file"},
      {"/dev/zero", "could not open /dev/zero: it is not a regular file"},
      {dir / "notes.zip", (dir / "notes.zip").string() + " is not a readable archive: Not a zip archive"},
      {dir / "empty.zip", (dir / "empty.zip").string() + " is not a readable archive: the file is empty"},
  };
  for (const auto& c : cases) {
    // The time limit turns a hang into a failed expectation. The pipe could block on opening, and
    // /dev/zero never reaches an end.
    const bool prompt = testing::finishes_within(
        std::chrono::seconds(10),
        [&] {
          auto index = read_archive_index(c.path);
          // A failed ASSERT returns from the lambda alone, so the check on prompt below still runs
          // and the loop goes on to the next case.
          ASSERT_FALSE(index.ok()) << c.path;
          EXPECT_EQ(index.error(), c.error);
          auto eml = read_archived_eml(c.path, "messages/00001-2023-01-01.eml");
          ASSERT_FALSE(eml.ok()) << c.path;
          // The file is judged before the entry name is looked up, so both readers must give the
          // same sentence.
          EXPECT_EQ(eml.error(), c.error);
        },
        {dir / "pipe.zip"});
    EXPECT_TRUE(prompt) << c.path << " waited";
  }
}

TEST(ArchiveIndex, AZipWithoutAnIndexIsNamed) {
  TempDir dir;
  const fs::path path = dir / "photos.zip";
  // The index counts only at the top level of the zip; one inside a folder must not be taken for
  // it.
  write_plain_zip(path, {{"a.txt", "a"}, {"sub/index.json", "{}"}});
  auto index = read_archive_index(path);
  ASSERT_FALSE(index.ok());
  EXPECT_EQ(index.error(), path.string() + " has no index.json \u2014 is it a Tovra Email archive?");
}

TEST(ArchiveIndex, MissingOptionalKeysReadEmptyAndAppAndFormatAreNotChecked) {
  TempDir dir;
  const fs::path path = dir / "a.zip";
  // The sender is written as a list, which is read by position: name first, then address. The
  // unknown keys "extra" and "later" are skipped, and the entry's keys may come in another order
  // than the writer's.
  write_plain_zip(path, {{"index.json",
                          R"({"app":"someone-else","format":2,"created_at":-5,"year":2023,"count":1,"total_bytes":9,)"
                          R"("messages":[{"date":7,"file":"m.eml","from":["N","n@x"],"extra":[1,{}]}],"later":null})"}});
  auto index = read_archive_index(path);
  ASSERT_TRUE(index.ok()) << index.error();
  EXPECT_EQ(index->app, "someone-else");
  EXPECT_EQ(index->format, 2u);
  EXPECT_EQ(index->created_at, -5);
  EXPECT_EQ(index->created_iso, "");
  EXPECT_EQ(index->account, "");
  EXPECT_EQ(index->account_email, "");
  EXPECT_EQ(index->folder, "");
  ASSERT_EQ(index->messages.size(), 1u);
  // This refers into index, so it must not be used once index is assigned again further down.
  const ArchiveEntry& entry = index->messages[0];
  EXPECT_EQ(entry.file, "m.eml");
  EXPECT_EQ(entry.date, 7);
  EXPECT_EQ(entry.size, 0u);
  EXPECT_EQ(entry.from, (MessageContact{"N", "n@x"}));
  EXPECT_TRUE(entry.to.empty());
  EXPECT_FALSE(entry.has_attachments);
  EXPECT_EQ(entry.original_uid, 0u);

  // Writing to the same path replaces the earlier zip. With no messages key at all, the list reads
  // as empty.
  write_plain_zip(path, {{"index.json", kMinimalIndex}});
  index = read_archive_index(path);
  ASSERT_TRUE(index.ok()) << index.error();
  EXPECT_TRUE(index->messages.empty());
}

// Each text breaks one rule, and the problem names the place where it broke. Inside the tree that
// is a path such as messages[0].from, while a missing or repeated key of the outermost object has
// no "at" part. The year 3000000000 lies above 2147483647, the largest signed 32-bit integer, and
// must be refused rather than wrapped.
TEST(ArchiveIndex, DamagedIndexes) {
  struct Case {
    const char* label;
    std::string text;
    std::string problem;
  } cases[] = {
      {"no year", R"({"app":"a","format":1,"created_at":0,"count":0,"total_bytes":0})", "missing field `year`"},
      {"an entry without date",
       R"({"app":"a","format":1,"created_at":0,"year":1,"count":0,"total_bytes":0,"messages":[{"file":"m"}]})",
       "missing field `date` at messages[0]"},
      {"a key twice", R"({"app":"a","app":"b","format":1,"created_at":0,"year":1,"count":0,"total_bytes":0})",
       "duplicate field `app`"},
      {"a year out of range", R"({"app":"a","format":1,"created_at":0,"year":3000000000,"count":0,"total_bytes":0})",
       "invalid value: integer `3000000000`, expected a signed 32-bit integer at year"},
      {"a null", R"({"app":"a","format":1,"created_at":0,"year":1,"count":0,"total_bytes":0,"folder":null})",
       "invalid type: null, expected a string at folder"},
      {"a contact without address",
       R"({"app":"a","format":1,"created_at":0,"year":1,"count":0,"total_bytes":0,"messages":[{"file":"m","date":1,"from":{"name":"x"}}]})",
       "missing field `address` at messages[0].from"},
      {"not an object", "[]", "invalid type: a list, expected an object"},
  };
  TempDir dir;
  const fs::path path = dir / "a.zip";
  for (const auto& c : cases) {
    write_plain_zip(path, {{"index.json", c.text}});
    auto index = read_archive_index(path);
    ASSERT_FALSE(index.ok()) << c.label;
    EXPECT_EQ(index.error(), "the archive index is damaged: " + c.problem) << c.label;
  }
  // A complete object followed by more text is damaged as well. Just the start of the sentence is
  // compared here, so the parser's own wording may change.
  write_plain_zip(path, {{"index.json", std::string(kMinimalIndex) + " x"}});
  auto trailing = read_archive_index(path);
  ASSERT_FALSE(trailing.ok());
  EXPECT_TRUE(trailing.error().starts_with("the archive index is damaged: ")) << trailing.error();
}

TEST(ArchiveIndex, AnIndexThatIsNotUtf8GivesTheEncodingErrorAlone) {
  TempDir dir;
  const fs::path path = dir / "a.zip";
  write_plain_zip(path, {{"index.json", "{\"app\":\"\xFF\"}"}});
  auto index = read_archive_index(path);
  ASSERT_FALSE(index.ok());
  // The eight bytes {"app":" take the indexes 0 to 7, so the bad byte sits at index 8. The
  // sentence comes without the "archive index is damaged" prefix that the JSON problems carry.
  EXPECT_EQ(index.error(), "invalid utf-8 sequence of 1 bytes from index 8");
}

TEST(ArchivedEml, EntriesAreFoundByTheirExactName) {
  TempDir dir;
  const fs::path path = dir / "a.zip";
  write_plain_zip(path, {{"messages/00001-2023-01-04-Hello.eml", "Subject: Hello\r\n\r\nx"},
                         {"messages/00002-2023-01-05.eml", ""},
                         {"index.json", kMinimalIndex}});
  auto found = read_archived_eml(path, "messages/00001-2023-01-04-Hello.eml");
  ASSERT_TRUE(found.ok()) << found.error();
  EXPECT_EQ(*found, "Subject: Hello\r\n\r\nx");

  // An entry of zero bytes is a success with an empty string, which callers can tell from an entry
  // that is absent.
  auto empty = read_archived_eml(path, "messages/00002-2023-01-05.eml");
  ASSERT_TRUE(empty.ok()) << empty.error();
  EXPECT_EQ(*empty, "");

  // A name that holds NUL never stands for the entry named by its first part.
  const std::string with_nul("messages/00002-2023-01-05.eml\0/../../x", 38);
  // The names differ from a stored one by letter case, by a missing folder, or by being just the
  // folder or nothing. The last is built with a length of 38: 29 characters of a real name, the
  // NUL and 8 more. Without that length the string would end at the NUL and match the real entry.
  for (std::string asked : {std::string("messages/00001-2023-01-04-hello.eml"), std::string("00001-2023-01-04-Hello.eml"),
                            std::string("messages/"), std::string(), with_nul}) {
    auto missing = read_archived_eml(path, asked);
    ASSERT_FALSE(missing.ok()) << asked;
    EXPECT_EQ(missing.error(), asked + " is not in this archive");
  }
}

TEST(ArchivedEml, AlteredBytesFailWithTheChecksumErrorInsteadOfComingBack) {
  TempDir dir;
  const fs::path path = dir / "a.zip";
  const std::string content = incompressible(4000);
  std::vector<ArchiveMessage> messages(1);
  messages[0].envelope.subject = "noise";
  messages[0].envelope.date = 1672833600;
  messages[0].raw = content;
  ASSERT_TRUE(write_year_archive(path, "Work", "me@example.org", "INBOX", 2023, messages).ok());
  // The name is made of the message's number, its date and its subject, so it changes with the
  // envelope set above.
  const std::string file = "messages/00001-2023-01-04-noise.eml";

  // Flip one byte of the message inside the file.
  const std::string bytes = testing::read_file(path);
  // Finding 64 bytes of the content unchanged in the file proves that deflate stored them as they
  // are. Otherwise the flip would hit compressed data and could fail in another way than the
  // checksum.
  std::size_t at = bytes.find(content.substr(2000, 64));
  ASSERT_NE(at, std::string::npos) << "the noise is stored as it is";
  // The exclusive or changes exactly one bit, so the byte is sure to differ while the length stays
  // the same.
  testing::patch_file(path, at + 10, std::string(1, static_cast<char>(bytes[at + 10] ^ 0x20)));

  auto eml = read_archived_eml(path, file);
  ASSERT_FALSE(eml.ok());
  EXPECT_EQ(eml.error(), "could not read " + file + " from the archive: CRC error");
  // Checking the whole archive must meet the same bad entry and report it in the same words as
  // reading it alone.
  auto verified = verify_archive(path, 1);
  ASSERT_FALSE(verified.ok());
  EXPECT_EQ(verified.error(), eml.error());
  // The index is untouched and still reads.
  EXPECT_TRUE(read_archive_index(path).ok());
}

TEST(ArchivedEml, DamagedCompressedDataNeverComesBack) {
  TempDir dir;
  const fs::path path = dir / "a.zip";
  std::string text;
  // Repetitive text makes deflate really compress, the opposite of the noise used above, so the
  // damage lands in the compressed stream.
  for (int i = 0; i < 200; ++i) text += "line " + std::to_string(i) + " of a very repetitive message\r\n";
  write_plain_zip(path, {{"m.eml", text}});
  auto records = testing::read_zip_records(path);
  // Method 8 is deflate. If the entry were merely stored, the loop would test something else.
  ASSERT_EQ(records[0].method, 8);
  // The offsets were read once, before the loop; they hold for each new copy because the same text
  // is packed the same way.
  for (std::uint64_t offset = 0; offset < records[0].compressed_size; offset += 7) {
    // A fresh copy for each offset keeps the damage from adding up.
    write_plain_zip(path, {{"m.eml", text}});
    testing::patch_file(path, records[0].data_offset + offset, "\xA5\x5A");
    auto eml = read_archived_eml(path, "m.eml");
    // A patch may happen to leave the result unchanged, so success is allowed, but only with the
    // complete original text.
    if (eml.ok()) {
      EXPECT_EQ(*eml, text) << "offset " << offset;
    } else {
      EXPECT_TRUE(eml.error().starts_with("could not read m.eml from the archive: ")) << eml.error();
    }
  }
}

TEST(ArchiveIndex, AnIndexEntryThatInflatesBeyondItsRecordedSizeIsRefused) {
  TempDir dir;
  const fs::path path = dir / "a.zip";
  // The spaces after the JSON are valid whitespace, so the size claimed below is the one thing
  // wrong with this index.
  write_plain_zip(path, {{"index.json", std::string(kMinimalIndex) + std::string(5000, ' ')}});
  auto records = testing::read_zip_records(path);
  // Claim a smaller size in both headers.
  testing::patch_file(path, records[0].local_offset + 22, std::string("\x10\x00\x00\x00", 4));
  // The uncompressed size is at offset 24 in the central header and at 22 in the local one, as
  // four bytes with the lowest first: 0x10 claims 16 bytes where more than 5000 come out. The
  // explicit length 4 keeps the NUL bytes of the literal.
  testing::patch_file(path, records[0].central_offset + 24, std::string("\x10\x00\x00\x00", 4));
  auto index = read_archive_index(path);
  ASSERT_FALSE(index.ok());
  EXPECT_TRUE(index.error().starts_with("could not read index.json from the archive: ")) << index.error();
}

// A small archive whose entries inflate far beyond what an index or a message
// may hold is refused on the sizes it records, before anything is inflated.
TEST(ArchiveIndex, EntriesThatInflateToMoreThanTheirLimitAreRefused) {
  TempDir dir;
  const fs::path path = dir / "bomb.zip";
  // One byte over the limit is enough for m.eml; index.json exceeds it by the length of the JSON
  // as well.
  const std::string huge(kMaxArchiveIndexBytes + 1, ' ');
  write_plain_zip(path, {{"index.json", std::string(kMinimalIndex) + huge}, {"m.eml", huge}});
  // Deflate shrinks a run of spaces about a thousandfold, so both entries fit into less than 1 MiB
  // and the size of the file gives no hint of what it holds.
  ASSERT_LT(fs::file_size(path), 1u << 20);
  auto index = read_archive_index(path);
  ASSERT_FALSE(index.ok());
  EXPECT_EQ(index.error(), "could not read index.json from the archive: it holds more than 128 MB");
  auto eml = read_archived_eml(path, "m.eml");
  ASSERT_FALSE(eml.ok());
  EXPECT_EQ(eml.error(), "could not read m.eml from the archive: it holds more than 128 MB");
}

// ---- hostile archives ------------------------------------------------------------

// An archive from elsewhere may name its entries so that a careless reader
// leaves the archive: names climbing out with "../", absolute names,
// backslashes, and an entry marked as a symbolic link. Entries are only ever
// looked up inside the zip, byte for byte, and their stored bytes come back;
// no name is turned into a path on disk.
TEST(ArchiveHostileNames, NamesAreLookedUpInsideTheZipAndNeverOnDisk) {
  TempDir dir;
  testing::write_file(dir / "secret.txt", "the secret on disk");
  fs::create_directories(dir / "inner");
  // The zip lies one folder below the secret, so "../secret.txt" taken from the archive's folder
  // would name the real file. Nothing else is in that folder, which the count at the end relies
  // on.
  const fs::path path = dir / "inner" / "a.zip";
  const std::string secret = (dir / "secret.txt").string();
  write_plain_zip(path, {{"../secret.txt", "stored under ../"},
                         {"/abs/message.eml", "stored under an absolute name"},
                         {"messages\\..\\..\\win.eml", "stored under backslashes"},
                         {"messages/link.eml", secret},
                         {"index.json", kMinimalIndex}});
  // Mark messages/link.eml as a Unix symbolic link to the secret file.
  auto records = testing::read_zip_records(path);
  // Records are used by position here, so this guards against patching another entry if the list
  // above is reordered.
  ASSERT_EQ(records[3].name, "messages/link.eml");
  // Zip keeps the Unix mode in the upper 16 bits of the external attributes: 0120777 in octal is
  // 0xA1FF, which gives 0xA1FF0000.
  const std::uint32_t link_mode = (S_IFLNK | 0777u) << 16;
  testing::patch_file(path, records[3].central_offset + 5, std::string(1, '\x03'));  // made by Unix
  // The external attributes are at offset 38 of the central header, lowest byte first: 00 00 FF
  // A1. The braces build the string from single characters, so the leading NUL bytes are kept.
  testing::patch_file(path, records[3].central_offset + 38,
                      std::string{static_cast<char>(link_mode), static_cast<char>(link_mode >> 8),
                                  static_cast<char>(link_mode >> 16), static_cast<char>(link_mode >> 24)});
  // Reading the record back proves the patch hit the right field; otherwise the link case would
  // pass on an ordinary entry.
  ASSERT_EQ(testing::read_zip_records(path)[3].external_attributes, link_mode);

  struct Case {
    const char* label;
    std::string asked;
    std::optional<std::string> stored;  // none: "{file} is not in this archive"
  } cases[] = {
      // Read as a path from the archive's folder, this would be the secret file.
      {"a name climbing out", "../secret.txt", "stored under ../"},
      {"an absolute name", "/abs/message.eml", "stored under an absolute name"},
      {"the absolute name without its slash", "abs/message.eml", std::nullopt},
      {"backslashes as stored", "messages\\..\\..\\win.eml", "stored under backslashes"},
      {"backslashes are not separators", "messages/../../win.eml", std::nullopt},
      {"a symbolic link gives its stored target, not the target's content", "messages/link.eml", secret},
      {"a real file on disk by its absolute path", secret, std::nullopt},
  };
  for (const auto& c : cases) {
    auto eml = read_archived_eml(path, c.asked);
    if (c.stored) {
      ASSERT_TRUE(eml.ok()) << c.label << ": " << eml.error();
      EXPECT_EQ(*eml, *c.stored) << c.label;
    } else {
      ASSERT_FALSE(eml.ok()) << c.label;
      // The secret's own path fails in this way too, although that file exists on disk.
      EXPECT_EQ(eml.error(), c.asked + " is not in this archive") << c.label;
    }
  }
  EXPECT_EQ(testing::read_file(dir / "secret.txt"), "the secret on disk");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "inner"), fs::directory_iterator()), 1) << "nothing extracted";
}

// A copy that stopped early, or lost a block on the way, is not a readable
// archive; nothing of it comes back, not even the entries before the damage.
TEST(ArchiveHostileFiles, TruncatedAndShortenedArchivesAreNotReadable) {
  TempDir dir;
  const fs::path whole = dir / "whole.zip";
  std::vector<ArchiveMessage> messages(3);
  for (std::size_t i = 0; i < messages.size(); ++i) {
    messages[i].envelope.subject = "m" + std::to_string(i + 1);
    messages[i].envelope.date = 1672833600;
    // The noise keeps each message above 1100 bytes in the zip, which the case that drops bytes
    // 100 to 1100 of the second one needs.
    messages[i].raw = "Subject: m" + std::to_string(i + 1) + "\r\n\r\n" + incompressible(3000);
  }
  ASSERT_TRUE(write_year_archive(whole, "Work", "me@example.org", "INBOX", 2023, messages).ok());
  const std::string bytes = testing::read_file(whole);
  const auto records = testing::read_zip_records(whole);
  // The three messages come with two further entries. The cases below index into this list, so its
  // size is settled first.
  ASSERT_EQ(records.size(), 5u);
  // The first record's central header is also where the central directory starts.
  const std::size_t central = records[0].central_offset;
  const std::size_t end_record = bytes.size() - 22;  // no archive comment

  // The first five cases lose all or part of the end record, without which a file is not
  // recognised as a zip. The last keeps it but drops 1000 bytes in the middle, so the recorded
  // offsets no longer match the file and the consistency check refuses it.
  struct Case {
    const char* label;
    std::string content;
    std::string reason;
  } cases[] = {
      {"cut in the middle of the first message", bytes.substr(0, records[0].data_offset + 100), "Not a zip archive"},
      {"cut before the central directory", bytes.substr(0, central), "Not a zip archive"},
      {"cut inside the central directory", bytes.substr(0, central + 60), "Not a zip archive"},
      {"cut inside the end record", bytes.substr(0, end_record + 10), "Not a zip archive"},
      {"one byte short", bytes.substr(0, bytes.size() - 1), "Not a zip archive"},
      {"a block of the second message lost", bytes.substr(0, records[1].data_offset + 100) +
                                                 bytes.substr(records[1].data_offset + 1100),
       "Zip archive inconsistent"},
  };
  for (const auto& c : cases) {
    const fs::path path = dir / "cut.zip";
    testing::write_file(path, c.content);
    const std::string error = path.string() + " is not a readable archive: " + c.reason;
    auto index = read_archive_index(path);
    ASSERT_FALSE(index.ok()) << c.label;
    EXPECT_EQ(index.error(), error) << c.label;
    // The first message is asked for because its bytes are whole in all cases but the first, and
    // it must still not be returned.
    auto eml = read_archived_eml(path, records[0].name);
    ASSERT_FALSE(eml.ok()) << c.label;
    EXPECT_EQ(eml.error(), error) << c.label;
    auto verified = verify_archive(path, 3);
    ASSERT_FALSE(verified.ok()) << c.label;
    EXPECT_EQ(verified.error(), error) << c.label;
  }
}

}  // namespace
}  // namespace tovra
