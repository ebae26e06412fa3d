/*
 * Checks the HTML page that is handed to the PDF renderer: heading, table of header rows, body and
 * footer, in that order. One test compares a whole page; the others search a page for the fragment
 * they are about and print the page when a main check fails. The small helpers for sizes and
 * display names are tested directly. Dates are written in local time, so tests that build a page
 * fix the zone first.
 */
#include "message/pdf/pdf_page.hpp"

#include <gtest/gtest.h>

#include "fixed_zone.hpp"

namespace tovra {
namespace {

using testing::FixedZone;

// 2025-03-04 09:05 UTC, a Tuesday.
constexpr std::int64_t kFourthOfMarch = 1741079100;

// The base that several tests alter. It has one recipient without a name and one with blanks
// around the name, which must be trimmed. Cc, attachments and plain text are left unset.
PdfMessage simple_message() {
  PdfMessage m;
  m.subject = "Quarterly figures";
  m.from = {"Ann Example", "ann@example.org"};
  m.to = {{"", "bob@example.org"}, {"  Cy  ", "cy@example.org"}};
  m.date = kFourthOfMarch;
  m.html = "<p>Hello <b>there</b></p>";
  return m;
}

// The export time is 30 days after the message date, so the footer must say 3 April while the Date
// row says 4 March. Mixing up the two arguments would show.
TEST(PdfPage, WholePageOfASimpleMessage) {
  FixedZone zone("UTC0");
  const std::string page = build_pdf_page(simple_message(), "Work", kFourthOfMarch + 86400 * 30);
  // The stylesheet is taken from the function itself, so a change of style does not break this
  // comparison. The markup is spelled out, and any change to it has to be made here as well.
  const std::string expected =
      "<html><head><meta charset=\"utf-8\"><style>" + std::string(pdf_stylesheet()) +
      "</style></head><body>"
      "<h1 class=\"subject\">Quarterly figures</h1><table class=\"head\">"
      "<tr><td class=\"k\">From</td><td class=\"v\">Ann Example &lt;ann@example.org&gt;</td></tr>"
      "<tr><td class=\"k\">To</td><td class=\"v\">bob@example.org, Cy &lt;cy@example.org&gt;</td></tr>"
      "<tr><td class=\"k\">Date</td><td class=\"v\">Tuesday 4 March 2025 at 09:05</td></tr>"
      "<tr><td class=\"k\">Account</td><td class=\"v\">Work</td></tr>"
      "</table>"
      "<div class=\"body\"><p>Hello <b>there</b></p></div>"
      "<div class=\"footer\">Exported from Tovra Email on 3 April 2025.</div>"
      "</body></html>";
  EXPECT_EQ(page, expected);
}

// Each rule is searched for separately, so their order and what stands between them are free, but
// the text within a rule must match exactly.
TEST(PdfPage, StylesheetHoldsEveryRule) {
  const std::string css(pdf_stylesheet());
  for (const char* rule : {
           "body{font-family:Helvetica,Arial,sans-serif;color:#1f2937;font-size:11pt;line-height:1.5}",
           "h1.subject{font-size:17pt;color:#0f172a;margin:0 0 10pt;line-height:1.25}",
           "table.head{width:100%;margin:0 0 14pt;border-bottom:1px solid #e2e8f0;padding-bottom:8pt}",
           "table.head td{font-size:9.5pt;padding:1pt 0;vertical-align:top}",
           "table.head td.k{color:#94a3b8;width:62pt}",
           "table.head td.v{color:#334155}",
           ".body{font-size:11pt}",
           ".body img{max-width:100%}",
           ".body table{border-collapse:collapse;max-width:100%}",
           ".body a{color:#0284c7}",
           ".body blockquote{border-left:2px solid #cbd5e1;margin:8pt 0;padding-left:10pt;color:#475569}",
           ".body pre,.body .mail-plain{white-space:pre-wrap;font-family:Menlo,Courier,monospace;font-size:10pt}",
           ".body .mail-attribution{color:#64748b;font-size:10pt}",
           ".footer{margin-top:18pt;padding-top:8pt;border-top:1px solid #e2e8f0;color:#94a3b8;font-size:8.5pt}",
       }) {
    EXPECT_NE(css.find(rule), std::string::npos) << rule;
  }
}

// Subject, names, addresses, attachment names and the account label are text and get escaped,
// quotes included. The HTML body is inserted as markup, so its own tags remain in the page.
TEST(PdfPage, HostileSubjectNamesAndAddressesAreEscaped) {
  FixedZone zone("UTC0");
  PdfMessage m = simple_message();
  m.subject = "<script>alert('x')</script> & \"more\"";
  m.from = {"<img src=x onerror=alert(1)>", "evil\"@example.org"};
  m.to = {{"A&B", "a&b@example.org"}};
  m.cc = {{"</td></tr></table><h1>", "c@example.org"}};
  m.attachments = {{"<b>bold</b>.pdf", 10, false}};
  const std::string page = build_pdf_page(m, "<Work & Home>", kFourthOfMarch);
  EXPECT_NE(page.find("<h1 class=\"subject\">&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt; &amp; &quot;more&quot;</h1>"),
            std::string::npos)
      << page;
  EXPECT_NE(page.find("<td class=\"v\">&lt;img src=x onerror=alert(1)&gt; &lt;evil&quot;@example.org&gt;</td>"),
            std::string::npos);
  EXPECT_NE(page.find("<td class=\"v\">A&amp;B &lt;a&amp;b@example.org&gt;</td>"), std::string::npos);
  EXPECT_NE(page.find("<td class=\"v\">&lt;/td&gt;&lt;/tr&gt;&lt;/table&gt;&lt;h1&gt; &lt;c@example.org&gt;</td>"),
            std::string::npos);
  EXPECT_NE(page.find("<td class=\"v\">&lt;Work &amp; Home&gt;</td>"), std::string::npos);
  EXPECT_NE(page.find("<td class=\"v\">&lt;b&gt;bold&lt;/b&gt;.pdf (10 B)</td>"), std::string::npos);
  // These pieces are chosen so that the page's own markup cannot match them. A bare "<b>" would be
  // found in the body, and a bare "<h1" in the heading.
  for (const char* raw : {"<script", "<img", "</table><h1>", "<b>bold"}) {
    EXPECT_EQ(page.find(raw), std::string::npos) << raw;
  }
}

// A blank subject is the exception: the heading stays and reads "(no subject)". The only
// attachment is inline, which does not count as a file, so that row goes too.
TEST(PdfPage, RowsWithoutValuesAreLeftOut) {
  FixedZone zone("UTC0");
  PdfMessage m;
  m.subject = "   ";
  m.from = {"", "ann@example.org"};
  m.date = 253402207201;  // beyond what dates are written for
  m.attachments = {{"logo.png", 2048, true}};
  m.text = "hi";
  const std::string page = build_pdf_page(m, "", kFourthOfMarch);
  EXPECT_NE(page.find("<h1 class=\"subject\">(no subject)</h1><table class=\"head\">"
                      "<tr><td class=\"k\">From</td><td class=\"v\">ann@example.org</td></tr></table>"),
            std::string::npos)
      << page;
  // The angle brackets tie each match to a complete label cell, so the same word elsewhere does
  // not count.
  for (const char* label : {">To<", ">Cc<", ">Date<", ">Account<", ">Attachments<"}) {
    EXPECT_EQ(page.find(label), std::string::npos) << label;
  }
}

// The inline logo is skipped without leaving a stray comma. 1536 bytes are 1536 / 1024 = 1.5 KB.
// With no account given, this row follows the date and closes the table.
TEST(PdfPage, AttachmentsRowListsOnlyFilesWithTheirSizes) {
  FixedZone zone("UTC0");
  PdfMessage m = simple_message();
  m.attachments = {{"a.pdf", 1536, false}, {"logo.png", 99, true}, {"b.zip", 5ull << 30, false}};
  const std::string page = build_pdf_page(m, "", kFourthOfMarch);
  EXPECT_NE(page.find("<tr><td class=\"k\">Attachments</td><td class=\"v\">a.pdf (1.5 KB), b.zip (5.0 GB)</td></tr>"
                      "</table>"),
            std::string::npos)
      << page;
}

// Units step by 1024. The unit is picked from the exact byte count and the number is rounded
// afterwards: 1048575 is still below 1048576, so it stays in KB, and 1023.999 is written as
// 1024.0. GB is the largest unit, so 2048 GB does not move up.
TEST(PdfPage, SizeTexts) {
  const struct {
    std::uint64_t bytes;
    const char* text;
  } cases[] = {
      {0, "0 B"},
      {1023, "1023 B"},
      {1024, "1.0 KB"},
      {1536, "1.5 KB"},
      {1048575, "1024.0 KB"},  // just below one MiB, rounded up in the text
      {1048576, "1.0 MB"},
      {5ull << 30, "5.0 GB"},
      {2048ull << 30, "2048.0 GB"},
  };
  for (const auto& c : cases) EXPECT_EQ(attachment_size_text(c.bytes), c.text) << c.bytes;
}

// HTML made up only of white space counts as none. The text is then escaped with its line breaks
// kept, and a line starting with ">" becomes a quote without that mark.
TEST(PdfPage, PlainTextBodyWhenHtmlIsBlank) {
  FixedZone zone("UTC0");
  PdfMessage m = simple_message();
  m.html = " \n ";
  m.text = "a <b> line\n> quoted";
  const std::string page = build_pdf_page(m, "", kFourthOfMarch);
  EXPECT_NE(page.find("<div class=\"body\"><div class=\"mail-plain\">a &lt;b&gt; line\n"
                      "<blockquote class=\"mail-quote\">quoted\n</blockquote></div></div>"),
            std::string::npos)
      << page;
}

// The same instant serves as message date and export time, so the Date row and the footer must
// both move into the new year.
TEST(PdfPage, DatesAreLocalWithEnglishNames) {
  // Two hours ahead of UTC: 23:30 UTC on 31 December is 01:30 on 1 January.
  FixedZone zone("XST-2");
  PdfMessage m = simple_message();
  m.date = 1704065400;  // 2023-12-31 23:30 UTC
  const std::string page = build_pdf_page(m, "", 1704065400);
  EXPECT_NE(page.find("<td class=\"v\">Monday 1 January 2024 at 01:30</td>"), std::string::npos) << page;
  EXPECT_NE(page.find("Exported from Tovra Email on 1 January 2024.</div>"), std::string::npos);
}

// The input order is kept rather than sorted: B stays ahead of a@x. A name of blanks counts as
// missing, so the address stands alone without angle brackets.
TEST(PdfPage, DisplayNamesKeepTheirOrder) {
  EXPECT_EQ(display_names({{"B", "b@x"}, {"", "a@x"}, {" ", "c@x"}}),
            (std::vector<std::string>{"B <b@x>", "a@x", "c@x"}));
  EXPECT_TRUE(display_names({}).empty());
}

}  // namespace
}  // namespace tovra
