// Whole composed messages compared byte for byte with the .eml files in
// tests/message/fixtures/composed, at a fixed time and with fixed MIME
// boundaries; then composed messages read back through render_message.
//
// After a deliberate change to the composed form, run this program with
// TOVRA_UPDATE_FIXTURES=1 to rewrite the files, and review their diff.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "message/compose/compose.hpp"
#include "message/render/render.hpp"
#include "common/base64.hpp"
#include "support/message/bodies.hpp"
#include "support/temp_dir.hpp"

namespace tovra {
namespace {

using testing::TempDir;
using testing::unix_lines;
using testing::write_file;

const std::filesystem::path kComposed = std::filesystem::path(TOVRA_MESSAGE_FIXTURES) / "composed";
constexpr std::int64_t kNow = 1781000000123456789;  // 2026-06-09 10:13:20 UTC

// The same boundaries on every run: "=-tovra-test-1", "=-tovra-test-2", …
BoundaryMaker counting_boundaries() {
  // The counter lives in the returned closure, so each call to counting_boundaries starts again at
  // 1. Two compositions get equal boundaries only if each is given a fresh maker.
  return [count = 0]() mutable { return "=-tovra-test-" + std::to_string(++count); };
}

// A 1×1 PNG and a minimal PDF, as files of those types look.
std::string png_bytes() {
  return *base64_decode(
      "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==");
}
const std::string kPdf = "%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n";
const std::string kNotes = "Agenda\n1. Budget\n2. Dates\n";

Account alice() {
  Account account;
  account.email = "alice@example.test";
  account.display_name = "Alice Example";
  return account;
}

// The signature has an HTML form, a text form, and flags that turn it on for new messages and for
// replies. Both flags are true, so it also shows up in reply_draft; above_quote alone decides its
// place.
Account alice_with_signature(bool above_quote) {
  Account account = alice();
  account.signature = Signature{"<b>Alice</b> · Example Ltd", "Alice\nExample Ltd", true, true, above_quote};
  return account;
}

// A reply two messages deep: in_reply_to repeats the last entry of references, and the quote is
// given in both text and HTML so that each body alternative has its own.
Draft reply_draft() {
  Draft draft;
  draft.to = {{"Bob Builder", "bob@example.net"}};
  draft.subject = "Re: Budget";
  draft.body_text = "Sounds good.\nSee you then.";
  draft.in_reply_to = "budget-2@example.net";
  draft.references = {"budget-1@example.net", "budget-2@example.net"};
  draft.quoted_text = "On Mon, 8 Jun 2026 at 09:00, Bob Builder <bob@example.net> wrote:\n> Shall we meet?";
  draft.quoted_html =
      "<p>On Mon, 8 Jun 2026 at 09:00, Bob Builder &lt;bob@example.net&gt; wrote:</p><blockquote>Shall we "
      "meet?</blockquote>";
  return draft;
}

// Account and draft are made by functions instead of being stored, because attachments need paths
// in a temporary directory that exists only while a test runs.
struct ExactCase {
  const char* file;
  std::function<Account()> account;
  std::function<Draft(const TempDir&)> draft;
};

// Built once, on first use. The order matters: BoundariesAreRandomWithoutTheSeam picks the
// attachments case by its index, 4, so a new case belongs at the end.
const std::vector<ExactCase>& exact_cases() {
  static const std::vector<ExactCase> cases = {
      {"plain_text.eml", alice,
       [](const TempDir&) {
         Draft draft;
         draft.to = {{"Bob Builder", "bob@example.net"}};
         draft.subject = "Budget";
         draft.body_text = "Hi Bob,\n\nthe budget is attached next time.\n\nAlice";
         return draft;
       }},
      {"html.eml", alice,
       [](const TempDir&) {
         Draft draft;
         draft.to = {{"", "bob@example.net"}};
         draft.cc = {{"Carol", "carol@example.net"}};
         draft.subject = "Formatted notes";
         draft.body_html = "<p>Hi Bob,</p><p>the <b>important</b> part &amp; the rest.</p>";
         return draft;
       }},
      {"signature_above_quote.eml", [] { return alice_with_signature(true); },
       [](const TempDir&) { return reply_draft(); }},
      {"signature_below_quote.eml", [] { return alice_with_signature(false); },
       [](const TempDir&) { return reply_draft(); }},
      {"attachments.eml", alice,
       [](const TempDir& dir) {
         // The files are written each time the draft is made, so calling the function twice with
         // one directory just rewrites the same contents.
         write_file(dir / "notes.txt", kNotes);
         write_file(dir / "report.pdf", kPdf);
         write_file(dir / "pixel.png", png_bytes());
         Draft draft;
         draft.to = {{"Bob Builder", "bob@example.net"}};
         draft.subject = "Files";
         draft.body_text = "Three files.";
         // Empty name and type leave both to be worked out from the path, so report.pdf is
         // announced under that name as application/pdf.
         draft.attachments = {{(dir / "notes.txt").string(), "", ""},
                              {(dir / "report.pdf").string(), "", ""},
                              {(dir / "pixel.png").string(), "", ""}};
         draft.request_receipt = true;
         return draft;
       }},
      {"non_ascii.eml",
       [] {
         Account account = alice();
         account.display_name = "Alice Ünal";
         return account;
       },
       [](const TempDir& dir) {
         write_file(dir / "summary.pdf", kPdf);
         Draft draft;
         draft.to = {{"Françoise Müller", "francoise@example.test"}};
         draft.cc = {{"山田太郎", "yamada@example.test"}};
         draft.bcc = {{"Jörg", "joerg@example.de"}};
         draft.subject = "Grüße aus Köln – 東京 🎉";
         draft.body_text = "Schöne Grüße und bis bald!\n€ 12 · naïve café";
         // The display name differs from the file on disk, so the composed message must carry the
         // given name and not summary.pdf.
         draft.attachments = {{(dir / "summary.pdf").string(), "Übersicht März.pdf", ""}};
         return draft;
       }},
  };
  return cases;
}

// The first differing line, numbered from 1, with both versions made visible.
std::string first_difference(const std::string& expected, const std::string& actual) {
  // Each piece keeps its line feed, so "a\nb" gives "a\n" and "b". A missing final line break
  // therefore counts as a difference instead of vanishing in the split.
  auto lines = [](const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t end = text.find('\n', start);
      end = end == std::string::npos ? text.size() : end + 1;
      out.push_back(text.substr(start, end - start));
      start = end;
    }
    return out;
  };
  // Spells out CR and LF as \r and \n, since a message with bare LF would otherwise print just
  // like one with CRLF.
  auto visible = [](std::string line) {
    std::string out;
    for (char c : line) out += c == '\r' ? std::string("\\r") : c == '\n' ? std::string("\\n") : std::string(1, c);
    return out;
  };
  const auto want = lines(expected), got = lines(actual);
  // Runs to the longer of the two. If one text is the beginning of the other, the shorter side
  // shows its end marker at the first extra line.
  for (std::size_t i = 0; i < std::max(want.size(), got.size()); ++i) {
    const std::string a = i < want.size() ? want[i] : "(end of file)";
    const std::string b = i < got.size() ? got[i] : "(end of message)";
    if (a != b) {
      return "first difference at line " + std::to_string(i + 1) + "\n  expected: " + visible(a) +
             "\n  composed: " + visible(b) + "\n(TOVRA_UPDATE_FIXTURES=1 rewrites the file)";
    }
  }
  return "identical";
}

TEST(ComposeExact, WholeMessagesMatchTheirFiles) {
  const bool update = std::getenv("TOVRA_UPDATE_FIXTURES") != nullptr;
  for (const ExactCase& c : exact_cases()) {
    SCOPED_TRACE(c.file);
    TempDir dir;
    // Time and boundaries are both pinned, as either would otherwise change the bytes from run to
    // run.
    auto composed = compose_message_at(c.account(), c.draft(dir), kNow, counting_boundaries());
    ASSERT_TRUE(composed.ok()) << composed.error();
    const std::filesystem::path file = kComposed / c.file;
    // Written before the comparison, so in update mode the file read back below is the one just
    // made and the check passes.
    if (update) write_file(file, composed->raw);
    // A new case without its file stops here, with the path in the message, before anything tries
    // to read it.
    ASSERT_TRUE(std::filesystem::exists(file)) << file;
    const std::string expected = testing::read_file(file);
    EXPECT_TRUE(composed->raw == expected) << file.filename() << ": " << first_difference(expected, composed->raw);

    // Needs its own counting_boundaries(): a maker shared with the first composition would go on
    // counting and give other boundaries.
    auto again = compose_message_at(c.account(), c.draft(dir), kNow, counting_boundaries());
    EXPECT_TRUE(again->raw == composed->raw) << "the same draft at the same time composes the same bytes";
  }
}

// Composes without a boundary maker, as normal callers do. Account, draft and time are the same in
// both runs, so the boundaries are what is expected to make the bytes differ.
TEST(ComposeExact, BoundariesAreRandomWithoutTheSeam) {
  TempDir dir;
  const ExactCase& c = exact_cases()[4];  // attachments: two multiparts
  auto first = compose_message_at(c.account(), c.draft(dir), kNow);
  auto second = compose_message_at(c.account(), c.draft(dir), kNow);
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_NE(first->raw, second->raw);
  EXPECT_EQ(first->raw.find("=-tovra-test-"), std::string::npos);
}

// Sends one draft with non-ASCII names, a quote, a signature and attachments through compose and
// render. It compares the decoded values, not the raw bytes, so the boundaries can stay random.
TEST(ComposeExact, ComposedMessagesReadBack) {
  TempDir dir;
  write_file(dir / "notes.txt", kNotes);
  write_file(dir / "report.pdf", kPdf);
  write_file(dir / "pixel.png", png_bytes());
  Account account = alice_with_signature(false);
  account.display_name = "Alice Ünal";
  Draft draft = reply_draft();
  draft.to = {{"Françoise Müller", "francoise@example.test"}, {"", "bob@example.net"}};
  draft.cc = {{"山田太郎", "yamada@example.test"}};
  draft.bcc = {{"Jörg", "joerg@example.de"}};
  draft.subject = "Grüße aus Köln – 東京 🎉";
  draft.body_html = "<p>Schöne <b>Grüße</b></p>";
  draft.body_text = "Schöne Grüße\n€ 12 · naïve café";
  draft.attachments = {{(dir / "notes.txt").string(), "Übersicht März.txt", ""},
                       {(dir / "report.pdf").string(), "", ""},
                       {(dir / "pixel.png").string(), "", ""}};
  auto composed = compose_message_at(account, draft, kNow);
  ASSERT_TRUE(composed.ok()) << composed.error();

  const MessageView view = render_message(composed->raw, {});
  EXPECT_EQ(view.envelope.message_id, composed->message_id);
  EXPECT_EQ(view.envelope.subject, "Grüße aus Köln – 東京 🎉");
  EXPECT_EQ(view.envelope.from, (MessageContact{"Alice Ünal", "alice@example.test"}));
  EXPECT_EQ(view.envelope.to,
            (std::vector<MessageContact>{{"Françoise Müller", "francoise@example.test"}, {"", "bob@example.net"}}));
  EXPECT_EQ(view.cc, (std::vector<MessageContact>{{"山田太郎", "yamada@example.test"}}));
  EXPECT_EQ(view.bcc, (std::vector<MessageContact>{{"Jörg", "joerg@example.de"}}));
  // The envelope date is in whole seconds: 1781000000123456789 ns becomes 1781000000, as a Date
  // header holds no fraction.
  EXPECT_EQ(view.envelope.date, kNow / 1'000'000'000);
  EXPECT_EQ(view.in_reply_to, "budget-2@example.net");
  EXPECT_EQ(view.references, (std::vector<std::string>{"budget-1@example.net", "budget-2@example.net"}));
  // The thread is named after the first reference, the root of the conversation, not after the
  // message being answered.
  EXPECT_EQ(view.envelope.thread_id, "budget-1@example.net");
  // Order for a signature below the quote: body, quote, a blank line, then the "-- " separator and
  // the signature.
  EXPECT_EQ(unix_lines(view.text), "Schöne Grüße\n€ 12 · naïve café\n" + draft.quoted_text +
                                       "\n\n-- \nAlice\nExample Ltd");
  EXPECT_NE(view.html.find("<p>Schöne <b>Grüße</b></p>"), std::string::npos) << view.html;
  EXPECT_NE(view.html.find("<blockquote>Shall we meet?</blockquote>"), std::string::npos) << view.html;
  EXPECT_NE(view.html.find("<b>Alice</b> · Example Ltd"), std::string::npos) << view.html;
  // Both searches were shown to succeed just above; without that, a missing signature would give
  // npos and pass this comparison.
  EXPECT_LT(view.html.find("<blockquote>"), view.html.find("<b>Alice</b>")) << "signature below the quote";
  EXPECT_TRUE(view.envelope.has_attachments);
  // Sizes are those of the decoded content: notes.txt counts 26 bytes, not the 36 characters its
  // base64 form takes. That also shows its bare line feeds come through unchanged.
  EXPECT_EQ(view.attachments,
            (std::vector<AttachmentInfo>{{0, "Übersicht März.txt", "text/plain", kNotes.size(), false, ""},
                                         {1, "report.pdf", "application/pdf", kPdf.size(), false, ""},
                                         {2, "pixel.png", "image/png", png_bytes().size(), false, ""}}));
}

}  // namespace
}  // namespace tovra
