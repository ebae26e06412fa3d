// The archive browser's commands through the dispatcher: a year written from
// Dovecot, then opened, read, exported as a message file and as a PDF and
// shown in the file manager; entry names that try to leave the chosen folder;
// archives that are missing or damaged.

#include <gtest/gtest.h>

#include <set>

#include "dovecot_mail_fixture.hpp"
#include "message/archive/archive_reader.hpp"
#include "support/temp_dir.hpp"
#include "zip_layout.hpp"

namespace tovra::desktop::test {
namespace {

namespace fs = std::filesystem;
using tovra::testing::patch_file;
using tovra::testing::read_file;
using tovra::testing::write_file;
using tovra::testing::write_plain_zip;

// The order of the result matters: callers compare it with a vector, so a key that is added,
// dropped or moved fails the check. The expected lists are not alphabetical, so the JSON type has
// to keep insertion order.
std::vector<std::string> keys_of(const json::Value& object) {
  std::vector<std::string> keys;
  for (const auto& item : object.items()) keys.push_back(item.key());
  return keys;
}

// Every file under folder, as paths relative to it.
std::set<std::string> files_under(const fs::path& folder) {
  // A set makes the result independent of the order in which the directory is walked. Directories
  // are skipped, so an empty folder left behind does not show up here.
  std::set<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) found.insert(fs::relative(entry.path(), folder).string());
  }
  return found;
}

// Each part feeds a later check: the remote image gives one blocked image, the script must be gone
// from the HTML that is read back, and the csv part makes has_attachments true.
const std::string kNewsletter =
    "From: Ann Archer <ann@example.test>\r\nTo: Bob <bob@example.test>\r\nSubject: Budget review\r\n"
    "Date: Thu, 15 Jun 2023 12:00:00 +0000\r\nMessage-ID: <budget@example.test>\r\nMIME-Version: 1.0\r\n"
    "Content-Type: multipart/mixed; boundary=b\r\n\r\n"
    "--b\r\nContent-Type: text/html; charset=utf-8\r\n\r\n"
    "<p>The numbers are <b>up</b>.</p><img src=\"https://tracker.example/pixel.gif\"><script>alert(1)</script>\r\n"
    "--b\r\nContent-Type: text/csv; name=\"figures.csv\"\r\nContent-Disposition: attachment; filename=\"figures.csv\"\r\n\r\n"
    "a,b\r\n1,2\r\n--b--\r\n";

// Adds a scratch folder and a ready-made archive to the Dovecot fixture. Archives and exports go
// under out_, so a test can list that folder to see what the commands wrote.
class ArchiveBrowseTest : public DovecotMailTest {
 protected:
  // The year two years back with two messages, archived without removing them.
  fs::path archived_year() {
    // The second message is delivered 3600 later than the newsletter, so in a newest-first index
    // "Trip notes" is element 0 and "Budget review" is element 1. The tests rely on these
    // positions.
    deliver_raw_at(kNewsletter, mid_year(year_));
    deliver_at("From: Carl <carl@example.test>\r\nSubject: Trip notes\r\n", mid_year(year_) + 3600);
    const fs::path path = out_ / "year.zip";
    Answer written = call("archive_year", {{"accountId", account_.id},
                                           {"folder", "INBOX"},
                                           {"year", year_},
                                           {"path", path.string()},
                                           {"deleteAfter", false}});
    // Throws instead of using ASSERT_TRUE, because gtest's fatal assertions need a function that
    // returns void and this one returns the path.
    if (!written.ok) throw std::runtime_error(written.value.dump());
    return path;
  }

  const int year_ = this_year() - 2;
  tovra::testing::TempDir out_;
};

// Runs as one sequence on one archive: the entry name found in the index is the key for the read
// and the exports, and the PDF written along the way is the file revealed later.
TEST_F(ArchiveBrowseTest, AYearIsOpenedReadExportedAndShown) {
  const fs::path archive = archived_year();

  // The index, keys in their order, newest message first.
  const Answer opened = call("open_archive", {{"path", archive.string()}});
  ASSERT_TRUE(opened.ok) << opened.value.dump();
  const json::Value& index = opened.value;
  EXPECT_EQ(keys_of(index), (std::vector<std::string>{"app", "format", "created_at", "created_iso", "account",
                                                       "account_email", "folder", "year", "count", "total_bytes",
                                                       "messages"}));
  EXPECT_EQ(index["app"], "tovra-email-archive");
  EXPECT_EQ(index["account"], account_.name);
  EXPECT_EQ(index["account_email"], account_.email);
  EXPECT_EQ(index["folder"], "INBOX");
  EXPECT_EQ(index["year"], year_);
  EXPECT_EQ(index["count"], 2);
  // Fatal on a wrong count, because elements 0 and 1 are indexed below.
  ASSERT_EQ(index["messages"].size(), 2u);
  const json::Value& budget = index["messages"][1];
  EXPECT_EQ(keys_of(budget), (std::vector<std::string>{"file", "message_id", "subject", "from", "to", "date",
                                                        "date_iso", "size", "has_attachments", "original_uid"}));
  EXPECT_EQ(index["messages"][0]["subject"], "Trip notes");
  EXPECT_EQ(budget["subject"], "Budget review");
  EXPECT_EQ(budget["from"], json::Value({{"name", "Ann Archer"}, {"address", "ann@example.test"}}));
  EXPECT_EQ(budget["has_attachments"], true);
  // The entry name is taken from the index and not spelled out, so the test does not depend on how
  // the archive names its messages.
  const std::string file = budget["file"].get<std::string>();

  // Read back as the reading pane shows the same message from the server.
  const Answer live = call("open_message", listed_now({{"accountId", account_.id},
                                                       {"folder", "INBOX"},
                                                       {"uid", budget["original_uid"]}}));
  ASSERT_TRUE(live.ok) << live.value.dump();
  // The live copy can still be fetched by original_uid because the year was archived with
  // deleteAfter false. Keys must match in full and in order, but values are compared just for the
  // fields in the loop.
  const Answer read = call("read_archived", {{"path", archive.string()}, {"file", file}});
  ASSERT_TRUE(read.ok) << read.value.dump();
  EXPECT_EQ(keys_of(read.value), keys_of(live.value));
  for (const char* key : {"subject", "from", "to", "html", "text", "blocked_images", "attachments"}) {
    EXPECT_EQ(read.value[key], live.value[key]) << key;
  }
  EXPECT_EQ(read.value["html"].get<std::string>().find("<script"), std::string::npos);
  EXPECT_EQ(read.value["blocked_images"], 1);

  // As a message file: missing folders made, the bytes as archived, an
  // existing file replaced whole, no temporary file left behind.
  const std::string raw = *read_archived_eml(archive, file);
  const fs::path dest = out_ / "saved" / "deeper" / "budget.eml";
  EXPECT_EQ(call("export_archived", {{"path", archive.string()}, {"file", file}, {"dest", dest.string()}}),
            ok(dest.string()));
  EXPECT_EQ(read_file(dest), raw);
  EXPECT_NE(raw.find("Subject: Budget review"), std::string::npos);
  // The old content is over 20000 bytes and the message a few hundred, so an export that wrote
  // over the start without truncating would leave a tail of dots and fail the comparison.
  write_file(dest, "an older export that is much longer than the message itself " + std::string(20000, '.'));
  EXPECT_EQ(call("export_archived", {{"path", archive.string()}, {"file", file}, {"dest", dest.string()}}),
            ok(dest.string()));
  EXPECT_EQ(read_file(dest), raw);
  // An exact set, so a stray temporary file in either folder would fail it too.
  EXPECT_EQ(files_under(out_ / "saved"), std::set<std::string>{"deeper/budget.eml"});

  // Into a folder: the entry's own base name, never over a file already there.
  const fs::path folder = out_ / "folder";
  fs::create_directory(folder);
  // With an existing directory as dest, the command picks the file name itself, here the last
  // component of the entry name.
  const std::string base = fs::path(file).filename().string();
  EXPECT_EQ(call("export_archived", {{"path", archive.string()}, {"file", file}, {"dest", folder.string()}}),
            ok((folder / base).string()));
  // The name chosen for the second copy is not fixed here. The test requires a second file in the
  // folder and the message's bytes at the path in the answer.
  const Answer again = call("export_archived", {{"path", archive.string()}, {"file", file}, {"dest", folder.string()}});
  ASSERT_TRUE(again.ok) << again.value.dump();
  EXPECT_EQ(files_under(folder).size(), 2u);
  EXPECT_EQ(read_file(again.value.get<std::string>()), raw);

  // As a PDF: the extension added, the archive's account on the page, logged.
  const fs::path pdf = out_ / "pdf" / "budget";
  EXPECT_EQ(call("export_archived_pdf", {{"archivePath", archive.string()}, {"file", file}, {"path", pdf.string()}}),
            ok(pdf.string() + ".pdf"));
  // Searching backwards from position 0 can match only at the very start, so this is a "begins
  // with" test.
  EXPECT_EQ(read_file(pdf.string() + ".pdf").rfind("%PDF", 0), 0u);
  ASSERT_FALSE(shell_.pdf().pages().empty());
  EXPECT_NE(shell_.pdf().pages().back().find("Budget review"), std::string::npos);
  EXPECT_NE(shell_.pdf().pages().back().find(account_.name), std::string::npos);
  // Looks at the last log line, so it has to stay ahead of any further command that writes to the
  // log.
  EXPECT_EQ(sync_testing::log_lines(config_dir()).back(), "Exported an archived message to " + pdf.string() + ".pdf");

  // Shown in the file manager by its absolute path; what is not there is refused.
  EXPECT_EQ(call("reveal_file", {{"path", pdf.string() + ".pdf"}}), ok(nullptr));
  EXPECT_EQ(shell_.revealed_paths(), std::vector<std::string>{pdf.string() + ".pdf"});
  // The relative "gone.pdf" is resolved against the current directory before it is reported, so
  // its sentence names an absolute path.
  const struct {
    std::string path, sentence;
  } refused[] = {
      {"", "there is no file to show"},
      {(out_ / "gone.pdf").string(), "could not show " + (out_ / "gone.pdf").string() + ": it does not exist"},
      {"gone.pdf", "could not show " + (fs::current_path() / "gone.pdf").string() + ": it does not exist"},
  };
  for (const auto& c : refused) EXPECT_EQ(call("reveal_file", {{"path", c.path}}), error(c.sentence)) << c.path;
  // Still the one path from the successful call, so no refused request reached the shell.
  EXPECT_EQ(shell_.revealed_paths().size(), 1u);

  // The archive itself never changes.
  EXPECT_EQ(call("open_archive", {{"path", archive.string()}}), opened);
}

// An archive made by hand, as another tool or an attacker might: its entry
// names are paths of their own.
TEST_F(ArchiveBrowseTest, HostileEntryNamesNeverLeaveTheChosenFolder) {
  // The folder must exist before the exports: that is what makes the command treat dest as a
  // folder and derive the file name from the entry.
  const fs::path chosen = out_ / "chosen";
  fs::create_directory(chosen);
  const std::string absolute = (out_ / "outside.eml").string();
  // The base name is 400 + 4 = 404 bytes. The expected name keeps 251 letters plus ".eml", 255 in
  // all, the usual limit for one file name on Linux; the cut comes out of the stem and the
  // extension survives.
  const std::string long_name = "messages/" + std::string(400, 'n') + ".eml";
  const std::string message = "From: a@example.test\r\nSubject: Hostile\r\n\r\nbody\r\n";
  // The expected name is the last path component, cleaned. ".." leaves nothing usable and becomes
  // "message.eml". U+202E reverses the display of what follows, so "invoice", U+202E, "gpj.eml"
  // would look like "invoicelme.jpg"; the character is dropped.
  const struct {
    std::string entry, saved_as;
  } cases[] = {
      {"../escaped.eml", "escaped.eml"},
      {"messages/../../../escaped-too.eml", "escaped-too.eml"},
      {absolute, "outside.eml"},
      {long_name, std::string(251, 'n') + ".eml"},
      {"..", "message.eml"},
      {"messages/invoice\u202Egpj.eml", "invoicegpj.eml"},
  };
  std::vector<std::pair<std::string, std::string>> entries;
  json::Value listed = json::Value::array();
  for (const auto& c : cases) {
    entries.emplace_back(c.entry, message);
    // Listed messages carry just a file and a date, and the index below has no account fields and
    // a foreign app and format. open_archive still has to accept it.
    listed.push_back({{"file", c.entry}, {"date", 1686830400}});
  }
  const json::Value index = {{"app", "other-tool"}, {"format", 7},         {"created_at", 1700000000},
                             {"year", 2023},        {"count", entries.size()}, {"total_bytes", 0},
                             {"messages", listed}};
  entries.emplace_back("index.json", index.dump());
  const fs::path archive = out_ / "hostile.zip";
  write_plain_zip(archive, entries);

  const Answer opened = call("open_archive", {{"path", archive.string()}});
  ASSERT_TRUE(opened.ok) << opened.value.dump();
  // Listing returns entry names unchanged, since they are the keys for finding the entries again.
  // Cleaning happens when a destination name is made.
  EXPECT_EQ(opened.value["messages"][2]["file"], absolute);
  EXPECT_EQ(opened.value["messages"][3]["file"], long_name);

  std::set<std::string> expected;
  for (const auto& c : cases) {
    // The saved names in the table all differ, so no export here meets a file of its own name and
    // the answer can be checked exactly.
    EXPECT_EQ(call("export_archived", {{"path", archive.string()}, {"file", c.entry}, {"dest", chosen.string()}}),
              ok((chosen / c.saved_as).string()))
        << c.entry;
    expected.insert(c.saved_as);
    const Answer pdf =
        call("export_archived_pdf", {{"archivePath", archive.string()}, {"file", c.entry}, {"path", chosen.string()}});
    ASSERT_TRUE(pdf.ok) << c.entry << ": " << pdf.value.dump();
    // The PDF's own name is not prescribed. It must sit directly in the chosen folder, and its
    // name joins the expected set for the final listing.
    EXPECT_EQ(fs::path(pdf.value.get<std::string>()).parent_path(), chosen) << c.entry;
    expected.insert(fs::path(pdf.value.get<std::string>()).filename().string());
    const Answer read = call("read_archived", {{"path", archive.string()}, {"file", c.entry}});
    ASSERT_TRUE(read.ok) << c.entry << ": " << read.value.dump();
    EXPECT_EQ(read.value["subject"], "Hostile") << c.entry;
  }
  // A name holding NUL is nobody's entry, not the one its first part names.
  for (const char* command : {"export_archived", "read_archived"}) {
    // The explicit length 8 keeps the NUL inside the string. Cut at the NUL it would be "..",
    // which is a real entry in this archive, so a lookup by C string would wrongly succeed.
    const std::string sneaky("..\0/../x", 8);
    json::Value args = {{"path", archive.string()}, {"file", sneaky}};
    // Compared through string_view because command is a char pointer, and == on two pointers would
    // compare addresses.
    if (std::string_view(command) == "export_archived") args["dest"] = chosen.string();
    const Answer answer = call(command, args);
    EXPECT_EQ(answer, error(sneaky + " is not in this archive")) << command;
  }

  // Nothing landed anywhere but in the chosen folder.
  std::set<std::string> everything = {"hostile.zip"};
  for (const std::string& name : expected) everything.insert("chosen/" + name);
  // Lists the whole scratch folder, so a file written one level up, such as "escaped.eml" or
  // "outside.eml", would appear as an extra name.
  EXPECT_EQ(files_under(out_.path()), everything);
}

// The order matters: the intact archive supplies the entry name and the message copied into
// broken_index, and is itself damaged near the end.
TEST_F(ArchiveBrowseTest, MissingAndDamagedArchivesAreOneSentenceAndWriteNothing) {
  const fs::path archive = archived_year();
  const std::string file =
      call("open_archive", {{"path", archive.string()}}).value["messages"][0]["file"].get<std::string>();
  const fs::path missing = out_ / "missing.zip";
  const fs::path text = out_ / "notes.zip";
  write_file(text, "just some text, not a zip\n");
  const fs::path photos = out_ / "photos.zip";
  write_plain_zip(photos, {{"a.jpg", "jpeg"}});
  const fs::path broken_index = out_ / "broken-index.zip";
  // Holds the real message under its real name beside an index cut off in mid-object, so finding
  // the entry works while parsing the index fails.
  write_plain_zip(broken_index, {{file, read_archived_eml(archive, file).value()}, {"index.json", "{\"app\": "}});

  // The two sentences differ only for the photos archive. A file that cannot be opened as a zip
  // fails alike for all commands, while reading and exporting look up the entry itself and so
  // report the missing entry, not the missing index.
  const struct {
    fs::path path;
    std::string index_error, entry_error;
  } cases[] = {
      {missing, "could not open " + missing.string() + ": No such file or directory",
       "could not open " + missing.string() + ": No such file or directory"},
      {text, text.string() + " is not a readable archive: Not a zip archive",
       text.string() + " is not a readable archive: Not a zip archive"},
      {photos, photos.string() + " has no index.json \u2014 is it a Tovra Email archive?", file + " is not in this archive"},
  };
  const fs::path dest = out_ / "out" / "x.eml";
  for (const auto& c : cases) {
    const std::string path = c.path.string();
    EXPECT_EQ(call("open_archive", {{"path", path}}), error(c.index_error)) << path;
    EXPECT_EQ(call("read_archived", {{"path", path}, {"file", file}}), error(c.entry_error)) << path;
    EXPECT_EQ(call("export_archived", {{"path", path}, {"file", file}, {"dest", dest.string()}}), error(c.entry_error))
        << path;
    EXPECT_EQ(call("export_archived_pdf", {{"archivePath", path}, {"file", file}, {"path", (out_ / "out").string()}}),
              error(c.entry_error))
        << path;
  }
  // A successful export creates missing folders, so the absence of "out" shows that these failures
  // came before anything was created at the destination.
  EXPECT_FALSE(fs::exists(out_ / "out"));

  // A damaged index is the archive's fault when listing it; the PDF goes on
  // without the account's name.
  const Answer listing = call("open_archive", {{"path", broken_index.string()}});
  ASSERT_FALSE(listing.ok);
  // Only the beginning is compared, because the rest of the sentence is the detail of the damage.
  EXPECT_EQ(listing.value.get<std::string>().rfind("the archive index is damaged: ", 0), 0u) << listing.value.dump();
  const Answer pdf = call("export_archived_pdf", {{"archivePath", broken_index.string()},
                                                  {"file", file},
                                                  {"path", (out_ / "from-broken.pdf").string()}});
  // The path already ends in ".pdf", so the extension is not added a second time.
  EXPECT_EQ(pdf, ok((out_ / "from-broken.pdf").string()));
  EXPECT_EQ(shell_.pdf().pages().back().find(account_.name), std::string::npos);

  // A checksum that does not match: an earlier export at the destination stays.
  fs::create_directories(dest.parent_path());
  write_file(dest, "kept");
  for (const tovra::testing::ZipRecord& record : tovra::testing::read_zip_records(archive)) {
    if (record.name != file) continue;
    // XOR with a nonzero mask always gives a different value, whatever the real checksum is.
    const std::uint32_t wrong = record.crc ^ 0x00FF00FFu;
    const std::string crc(reinterpret_cast<const char*>(&wrong), 4);  // little-endian, as zip stores it
    // The zip format keeps the CRC at offset 16 of the central directory header and at offset 14
    // of the local header. Both are changed alike, so the headers agree with each other and the
    // mismatch shows only against the data.
    patch_file(archive, record.central_offset + 16, crc);
    patch_file(archive, record.local_offset + 14, crc);
  }
  EXPECT_EQ(call("export_archived", {{"path", archive.string()}, {"file", file}, {"dest", dest.string()}}),
            error("could not read " + file + " from the archive: CRC error"));
  // The old content survives, so the destination must not be opened for truncation before the
  // entry has been read and checked.
  EXPECT_EQ(read_file(dest), "kept");

  // A destination whose folder cannot be made: the system's words alone.
  write_file(out_ / "plain-file", "x");
  // Uses broken_index because its copy of the message is still intact, whereas the entry in
  // archive now fails its checksum. The parent of the destination is a regular file, so the error
  // comes from the destination and not from the archive.
  const Answer blocked = call("export_archived", {{"path", broken_index.string()},
                                                  {"file", file},
                                                  {"dest", (out_ / "plain-file" / "x.eml").string()}});
  EXPECT_EQ(blocked, error("Not a directory"));
}

}  // namespace
}  // namespace tovra::desktop::test
