// Saving attachments and exporting PDFs through the dispatcher against
// Dovecot: a hostile name stays inside the chosen folder, an existing file is
// never replaced, and the PDF (laid out by the fake shell's stand-in printer
// here; the real one is tried under Xvfb) is written and logged.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/cache/bodies.hpp"
#include "mailbox_fixture.hpp"
#include "support/temp_dir.hpp"

namespace tovra::desktop::test {
namespace {

namespace fs = std::filesystem;

std::string part(const std::string& headers, const std::string& base64) {
  return "--b\r\n" + headers + "Content-Transfer-Encoding: base64\r\n\r\n" + base64 + "\r\n";
}

// "hello" in base64, under names a sender chose.
const std::string kAttachments =
    "From: a@example.test\r\nTo: me@example.test\r\nSubject: files\r\nDate: Mon, 1 Jan 2024 10:00:00 +0000\r\n"
    "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
    "--b\r\nContent-Type: text/plain\r\n\r\nSee the files.\r\n" +
    part("Content-Type: application/pdf; name=\"ignored.pdf\"\r\nContent-Disposition: attachment; filename=\"report.pdf\"\r\n",
         "aGVsbG8=") +
    part("Content-Type: text/plain\r\nContent-Disposition: attachment; filename=\"../../etc/x.txt\"\r\n", "aGVsbG8=") +
    part("Content-Type: image/png\r\nContent-Disposition: attachment\r\n", "aGVsbG8=") +
    part("Content-Disposition: attachment; filename=\"/abs/..\"\r\n", "aGVsbG8=") + "--b--\r\n";

class AttachmentCommandsTest : public MailboxTest {
 protected:
  std::uint32_t files_uid() {
    deliver("INBOX", kAttachments);
    return uid_of(rows(account_, "INBOX"), "files");
  }
  Answer save_into(std::uint32_t uid, int index, const fs::path& folder) {
    return call("save_attachment", in(account_, "INBOX", {{"uid", uid}, {"index", index}, {"destDir", folder.string()}}));
  }
  bool cached(std::uint32_t uid) {
    return load_cached_body(**state().cache.lock(), account_.id, "INBOX", uid).has_value();
  }
  tovra::testing::TempDir files_;
};

TEST_F(AttachmentCommandsTest, SavesUnderSafeNamesNeverReplacingAFile) {
  const std::uint32_t uid = files_uid();
  const fs::path folder = files_.path() / "new" / "folder";  // made on the way
  std::vector<std::string> written;
  for (int n = 0; n < 3; ++n) {
    Answer saved = save_into(uid, 0, folder);
    ASSERT_TRUE(saved.ok) << saved.value;
    written.push_back(saved.value.get<std::string>());
  }
  EXPECT_EQ(written, (std::vector<std::string>{(folder / "report.pdf").string(), (folder / "report (2).pdf").string(),
                                               (folder / "report (3).pdf").string()}));
  EXPECT_EQ(tovra::testing::read_file(folder / "report (2).pdf"), "hello");

  // A name with folder parts stays inside the folder; nameless parts get
  // generated names.
  EXPECT_EQ(save_into(uid, 1, folder), ok((folder / "x.txt").string()));
  EXPECT_EQ(save_into(uid, 2, folder), ok((folder / "attachment-3.png").string()));
  EXPECT_EQ(save_into(uid, 3, folder), ok((folder / "attachment-4.octet-stream").string()));
  EXPECT_FALSE(fs::exists(files_.path() / "etc"));

  // A link already at the name is neither followed nor replaced.
  const fs::path other = files_.path() / "outside.txt";
  std::ofstream(other) << "mine";
  fs::create_symlink(other, folder / "x (2).txt");
  EXPECT_EQ(save_into(uid, 1, folder), ok((folder / "x (3).txt").string()));
  EXPECT_EQ(tovra::testing::read_file(other), "mine");
  EXPECT_TRUE(log().empty() || log().back().rfind("Connected", 0) == 0);
}

TEST_F(AttachmentCommandsTest, SaveFailures) {
  const std::uint32_t uid = files_uid();
  EXPECT_FALSE(cached(uid));
  EXPECT_EQ(save_into(uid, 4, files_.path()), error("no such attachment"));
  EXPECT_FALSE(cached(uid));  // fetched for saving, not kept
  EXPECT_EQ(save_into(4242, 0, files_.path()), error("no message with UID 4242 in folder INBOX"));
  std::ofstream(files_.path() / "a-file") << "x";
  EXPECT_EQ(save_into(uid, 0, files_.path() / "a-file" / "below"), error("Not a directory"));
  EXPECT_EQ(call("save_attachment", in(account_, "INBOX", {{"uid", uid}, {"index", 1.5}, {"destDir", "d"}})).ok, false);
}

TEST_F(AttachmentCommandsTest, ExportPdfWritesTheRenderedPageCachesTheMessageAndLogs) {
  const std::uint32_t uid = files_uid();
  const fs::path target = files_.path() / "letter.txt";
  Answer exported = call("export_pdf", in(account_, "INBOX", {{"uid", uid}, {"path", target.string()}}));
  const fs::path written = files_.path() / "letter.pdf";
  EXPECT_EQ(exported, ok(written.string()));
  const std::string pdf = tovra::testing::read_file(written);
  EXPECT_EQ(pdf.rfind("%PDF", 0), 0u);
  EXPECT_NE(pdf.find("<h1 class=\"subject\">files</h1>"), std::string::npos);
  EXPECT_NE(pdf.find("report.pdf (5 B)"), std::string::npos);
  EXPECT_NE(pdf.find("<td class=\"k\">Account</td><td class=\"v\">" + account_.name), std::string::npos);
  EXPECT_TRUE(cached(uid));
  EXPECT_EQ(log().back(), "Exported a message to " + written.string());

  // A failed print writes no file and no log line.
  const auto lines = log().size();
  shell_.pdf().refuse("out of paper");
  EXPECT_EQ(call("export_pdf", in(account_, "INBOX", {{"uid", uid}, {"path", (files_.path() / "b.PDF").string()}})),
            error("could not build the PDF: out of paper"));
  EXPECT_FALSE(fs::exists(files_.path() / "b.PDF"));
  EXPECT_EQ(log().size(), lines);
  EXPECT_EQ(call("export_pdf", in(account_, "INBOX", {{"uid", uid}, {"path", (files_.path() / "b.PDF").string()}})),
            ok((files_.path() / "b.PDF").string()));
}

}  // namespace
}  // namespace tovra::desktop::test
