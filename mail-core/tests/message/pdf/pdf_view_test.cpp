/*
 * Checks the step from an opened message to its PDF. The first test looks at pdf_message_from,
 * which turns a MessageView into the PdfMessage the exporter works on. The second runs the whole
 * path: raw mail is parsed by render_message, the view goes to render_pdf, and a fake renderer
 * keeps the HTML so its header rows can be compared.
 */
#include "message/pdf/pdf_view.hpp"

#include <gtest/gtest.h>

#include "fixed_zone.hpp"
#include "message/render/render.hpp"
#include "support/temp_dir.hpp"

namespace tovra {
namespace {

using testing::FixedZone;
using testing::TempDir;

// Keeps only the HTML of the latest call; the page setup is ignored and rendering always succeeds.
class KeepingRenderer : public PdfRenderer {
 public:
  Result<std::string> render(std::string_view html, const PdfPageSetup&) override {
    html_ = std::string(html);
    return std::string("%PDF");
  }
  std::string html_;
};

// Subject, sender, recipients and date come from the envelope, while cc, bodies and attachments
// sit on the view itself. Values differ between fields, so a mix-up would be noticed.
TEST(PdfView, TheViewsFieldsReachThePage) {
  MessageView view;
  view.envelope.subject = "Minutes";
  view.envelope.from = {"Ann", "ann@example.org"};
  view.envelope.to = {{"", "bob@example.org"}};
  view.envelope.date = 1741079100;
  view.cc = {{"Cy", "cy@example.org"}};
  view.html = "<p>body</p>";
  view.text = "body";
  view.attachments = {{0, "minutes.pdf", "application/pdf", 1536, false, ""},
                      {1, "logo.png", "image/png", 99, true, "logo"}};
  PdfMessage m = pdf_message_from(view);
  EXPECT_EQ(m.subject, "Minutes");
  EXPECT_EQ(m.from, view.envelope.from);
  EXPECT_EQ(m.to, view.envelope.to);
  EXPECT_EQ(m.cc, view.cc);
  EXPECT_EQ(m.date, 1741079100);
  EXPECT_EQ(m.html, "<p>body</p>");
  EXPECT_EQ(m.text, "body");
  // Asserted rather than expected, because the lines below index into the list. Inline parts are
  // carried over with their flag and not filtered out here.
  ASSERT_EQ(m.attachments.size(), 2u);
  EXPECT_EQ(m.attachments[0].name, "minutes.pdf");
  EXPECT_EQ(m.attachments[0].size, 1536u);
  EXPECT_FALSE(m.attachments[0].is_inline);
  EXPECT_TRUE(m.attachments[1].is_inline);
}

TEST(PdfView, ARenderedMessageExportsWithItsHeaderRows) {
  FixedZone zone("UTC0");
  TempDir dir;
  const std::string raw =
      "From: Ann Example <ann@example.org>\r\n"
      "To: Bob <bob@example.org>\r\n"
      "Cc: cy@example.org\r\n"
      "Subject: Plan <draft> & notes\r\n"
      "Date: Tue, 04 Mar 2025 09:05:00 +0000\r\n"
      "MIME-Version: 1.0\r\n"
      "Content-Type: text/plain; charset=utf-8\r\n"
      "\r\n"
      "See you\r\n";
  MessageView view = render_message(raw, RenderOptions{});
  KeepingRenderer renderer;
  // The target is an existing folder, so the file name comes from the message's date and subject.
  auto written = render_pdf(dir / "config", view, "Work", dir.path(), renderer);
  ASSERT_TRUE(written.ok()) << written.error();
  // The subject takes two forms: in the file name "<", ">" and "&" turn into blanks that shrink to
  // one, while the page keeps them escaped.
  EXPECT_EQ(written->filename(), "2025-03-04 Plan draft notes.pdf");
  EXPECT_NE(renderer.html_.find("<h1 class=\"subject\">Plan &lt;draft&gt; &amp; notes</h1>"), std::string::npos)
      << renderer.html_;
  EXPECT_NE(renderer.html_.find("<tr><td class=\"k\">From</td><td class=\"v\">Ann Example &lt;ann@example.org&gt;</td></tr>"
                                "<tr><td class=\"k\">To</td><td class=\"v\">Bob &lt;bob@example.org&gt;</td></tr>"
                                "<tr><td class=\"k\">Cc</td><td class=\"v\">cy@example.org</td></tr>"
                                "<tr><td class=\"k\">Date</td><td class=\"v\">Tuesday 4 March 2025 at 09:05</td></tr>"
                                "<tr><td class=\"k\">Account</td><td class=\"v\">Work</td></tr></table>"),
            std::string::npos)
      << renderer.html_;
  EXPECT_NE(renderer.html_.find("See you"), std::string::npos);
}

}  // namespace
}  // namespace tovra
