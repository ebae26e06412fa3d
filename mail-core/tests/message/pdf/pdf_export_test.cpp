/*
 * Checks the export of a message to a PDF file, from choosing the file name and path to writing
 * the bytes. A fake renderer takes the place of the web engine, so the tests see the HTML and page
 * setup it was handed and decide whether it succeeds. Files go into a temporary folder. Tests that
 * expect a date in a name or path fix the time zone first, since that date is local.
 */
#include "message/pdf/pdf_export.hpp"

#include <gtest/gtest.h>

#include "fixed_zone.hpp"
#include "support/temp_dir.hpp"

namespace tovra {
namespace {

using testing::FixedZone;
using testing::TempDir;
namespace fs = std::filesystem;

// 2025-03-04 09:05 UTC.
constexpr std::int64_t kMar4 = 1741079100;

// Stands in for the desktop program's web-engine renderer: answers fixed
// bytes (or a failure) and keeps what it was given.
class RecordingRenderer : public PdfRenderer {
 public:
  // The input is kept and the call counted before a failure is returned, so calls_ includes failed
  // calls and html_ holds the last page either way.
  Result<std::string> render(std::string_view html, const PdfPageSetup& page) override {
    html_ = std::string(html);
    page_ = page;
    ++calls_;
    if (!failure_.empty()) return fail(failure_);
    return std::string("%PDF-1.7 fake\n");
  }
  // While this is empty, render succeeds; any other text becomes its error.
  std::string failure_;
  std::string html_;
  // Zeros differ from any real page, so the size checks pass only if render received a setup.
  PdfPageSetup page_{0, 0, 0};
  int calls_ = 0;
};

// The html field stays unset, so the page body has to come from the plain text.
PdfMessage message(std::string subject, std::int64_t date = kMar4) {
  PdfMessage m;
  m.subject = std::move(subject);
  m.from = {"Ann", "ann@example.org"};
  m.date = date;
  m.text = "Hello";
  return m;
}

// Runs of blanks and punctuation shrink to one blank, and none is left at either end. The cut
// comes before the last trim: 59 letters and " bc" are cut to 60 characters, which end in a blank,
// and that blank goes too. A date outside the span gives "undated" rather than an error, while 0
// is an ordinary date.
TEST(PdfFileName, NameRules) {
  FixedZone zone("UTC0");
  const std::string eighty(80, 'x');
  const struct {
    const char* label;
    std::int64_t date;
    std::string subject;
    std::string name;
  } cases[] = {
      {"punctuation turns into blanks", kMar4, "Re: Q1 report \u2014 final!", "2025-03-04 Re Q1 report final.pdf"},
      {"cut to 60 characters", kMar4, eighty, "2025-03-04 " + std::string(60, 'x') + ".pdf"},
      {"a blank left at the cut goes", kMar4, std::string(59, 'a') + " bc", "2025-03-04 " + std::string(59, 'a') + ".pdf"},
      {"blank subject", kMar4, "  ", "2025-03-04.pdf"},
      {"subject of punctuation only", kMar4, "?!", "2025-03-04.pdf"},
      {"hyphens and other scripts stay", kMar4, "follow-up: Überweisung №5", "2025-03-04 follow-up Überweisung 5.pdf"},
      {"no path pieces", kMar4, "../../etc/passwd", "2025-03-04 etc passwd.pdf"},
      {"no backslashes or control characters", kMar4, "a\\b\x01\n\tc\x7f", "2025-03-04 a b c.pdf"},
      {"no dots at the start", kMar4, "..", "2025-03-04.pdf"},
      {"undated below the span", -377705023202, "x", "undated x.pdf"},
      {"undated above the span", 253402207201, "", "undated.pdf"},
      {"date 0", 0, "", "1970-01-01.pdf"},
  };
  for (const auto& c : cases) EXPECT_EQ(pdf_file_name(c.date, c.subject), c.name) << c.label;
}

// In POSIX zone texts the sign is reversed, so XST-2 is two hours ahead of UTC and 23:30 becomes
// 01:30 on the next day.
TEST(PdfFileName, DatePartIsLocal) {
  FixedZone zone("XST-2");
  EXPECT_EQ(pdf_file_name(1704065400, "New year"), "2024-01-01 New year.pdf");  // 23:30 UTC on 31 December
}

// Whether the target is an existing folder is settled before its extension is looked at, which is
// why folder.txt gets a file inside it instead of becoming folder.pdf. The extension is compared
// without regard to case.
TEST(PdfOutputPath, TargetRules) {
  FixedZone zone("UTC0");
  TempDir dir;
  fs::create_directory(dir / "folder");
  fs::create_directory(dir / "folder.txt");
  const struct {
    const char* label;
    fs::path target;
    fs::path path;
  } cases[] = {
      {"an existing folder gets a name from the message", dir / "folder", dir / "folder" / "2025-03-04 Hello there.pdf"},
      {"an existing folder with an extension is still a folder", dir / "folder.txt",
       dir / "folder.txt" / "2025-03-04 Hello there.pdf"},
      {"another extension is replaced", dir / "report.txt", dir / "report.pdf"},
      {"pdf in capitals stays", dir / "report.PDF", dir / "report.PDF"},
      {"a missing extension is added", dir / "report", dir / "report.pdf"},
      {"a path in folders that do not exist is kept", dir / "new" / "sub" / "x.pdf", dir / "new" / "sub" / "x.pdf"},
  };
  for (const auto& c : cases) EXPECT_EQ(pdf_output_path(kMar4, "Hello, there!", c.target), c.path) << c.label;
}

// The folders out and deeper do not exist beforehand, so render_pdf has to create them. The
// returned path is the one really written, with pdf in place of txt.
TEST(RenderPdf, WritesTheRenderersBytesOnA4WithEvenMargins) {
  FixedZone zone("UTC0");
  TempDir dir;
  RecordingRenderer renderer;
  auto written = render_pdf(dir / "config", message("Hello"), "Work", dir / "out" / "deeper" / "hello.txt", renderer);
  ASSERT_TRUE(written.ok()) << written.error();
  EXPECT_EQ(*written, dir / "out" / "deeper" / "hello.pdf");
  EXPECT_EQ(testing::read_file(*written), "%PDF-1.7 fake\n");
  // A4 in points, 72 to the inch.
  EXPECT_DOUBLE_EQ(renderer.page_.width_pt, 595.28);
  EXPECT_DOUBLE_EQ(renderer.page_.height_pt, 841.89);
  EXPECT_DOUBLE_EQ(renderer.page_.margin_pt, 42.0);
  EXPECT_NE(renderer.html_.find("<h1 class=\"subject\">Hello</h1>"), std::string::npos);
  EXPECT_NE(renderer.html_.find("<td class=\"v\">Work</td>"), std::string::npos);
  // Nothing but the PDF is left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "out" / "deeper"), fs::directory_iterator()), 1);
}

// The subject tries to climb two folders up. Its dots and slashes turn into blanks, so the file
// stays directly inside the target folder.
TEST(RenderPdf, IntoAFolderUnderTheMessagesName) {
  FixedZone zone("UTC0");
  TempDir dir;
  RecordingRenderer renderer;
  auto written = render_pdf(dir / "config", message("../../escape"), "", dir.path(), renderer);
  ASSERT_TRUE(written.ok()) << written.error();
  EXPECT_EQ(*written, dir / "2025-03-04 escape.pdf");
  EXPECT_TRUE(fs::is_regular_file(dir / "2025-03-04 escape.pdf"));
}

// The target names the file outright, so no date enters the path and no fixed zone is needed.
TEST(RenderPdf, AnExistingFileIsReplaced) {
  TempDir dir;
  testing::write_file(dir / "a.pdf", "old");
  RecordingRenderer renderer;
  auto written = render_pdf(dir / "config", message("x"), "", dir / "a.pdf", renderer);
  ASSERT_TRUE(written.ok()) << written.error();
  EXPECT_EQ(testing::read_file(dir / "a.pdf"), "%PDF-1.7 fake\n");
}

// Three failures at different stages: in the renderer, while preparing the folder, and when the
// final name is taken. Each must leave what was on disk as it was.
TEST(RenderPdf, FailuresAndWhatTheyLeave) {
  TempDir dir;
  testing::write_file(dir / "a.pdf", "old");
  testing::write_file(dir / "file", "x");
  // With this folder the directory holds three entries, the number counted at the end. A leftover
  // temporary file or a newly made config folder would raise it.
  fs::create_directory(dir / "taken.pdf");

  RecordingRenderer failing;
  failing.failure_ = "the page could not be laid out";
  auto built = render_pdf(dir / "config", message("x"), "", dir / "a.pdf", failing);
  ASSERT_FALSE(built.ok());
  EXPECT_EQ(built.error(), "could not build the PDF: the page could not be laid out");
  // The old file survives because it is not touched until rendering has succeeded.
  EXPECT_EQ(testing::read_file(dir / "a.pdf"), "old");

  // A fresh renderer starts its count at zero, so the check below covers this call alone.
  RecordingRenderer renderer;
  // Here "file" is a regular file, so no folder can be made beneath it.
  auto folder = render_pdf(dir / "config", message("x"), "", dir / "file" / "sub" / "a.pdf", renderer);
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error(), "Not a directory");
  EXPECT_EQ(renderer.calls_, 0) << "nothing is rendered for a path that cannot be written";

  // A folder already holds the final name (the target's extension was txt).
  auto taken = render_pdf(dir / "config", message("x"), "", dir / "taken.txt", renderer);
  ASSERT_FALSE(taken.ok());
  EXPECT_EQ(taken.error(), "could not write " + (dir / "taken.pdf").string() + ": it is a folder");
  EXPECT_TRUE(fs::is_directory(dir / "taken.pdf"));
  // No half-written sibling stays behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 3);
}

}  // namespace
}  // namespace tovra
