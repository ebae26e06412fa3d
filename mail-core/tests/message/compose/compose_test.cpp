/*
 * Checks message composing piece by piece: headers, bodies, attachments, values holding line
 * breaks, and the small helpers for recipients, subjects, types and reply lines. Most tests start
 * from a fixed sender and a small draft, change one or more fields, and compose at a fixed time so
 * that the Message-ID and Date are known. Results are checked in two ways: in the raw text, where
 * exact spelling, folding and line endings matter, and after parsing, where the decoded values
 * must equal what went in. The local line splitters keep the raw checks apart from the MIME
 * parser.
 */
#include "message/compose/compose.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "common/text.hpp"
#include "common/utf8.hpp"

#include "message/mime/gmime.hpp"
#include "message/mime/headers.hpp"
#include "message/mime/parsed_message.hpp"
#include "support/message/bodies.hpp"
#include "support/temp_dir.hpp"

namespace tovra {
namespace {

using testing::Bodies;
using testing::bodies_of;
using testing::TempDir;
using testing::write_file;

constexpr std::int64_t kComposedAt = 1781000000123456789;  // 2026-06-09 10:13:20 UTC

// The blanks around the name are deliberate: the From check in HeadersInOrderWithExactValues
// expects them trimmed before the name is encoded.
Account sender() {
  Account account;
  account.email = "alice@example.test";
  account.display_name = " Alice Ä ";
  return account;
}

Draft draft_to(std::string address) {
  Draft draft;
  draft.to.push_back({"Bob", std::move(address)});
  draft.subject = "Hello";
  draft.body_text = "Hi";
  return draft;
}

// The header section's field names in order.
std::vector<std::string> header_names(const std::string& raw) {
  std::vector<std::string> names;
  std::size_t pos = 0;
  while (pos < raw.size()) {
    std::size_t end = raw.find("\r\n", pos);
    std::string line = raw.substr(pos, end - pos);
    if (line.empty()) break;
    if (line[0] != ' ' && line[0] != '\t') names.push_back(line.substr(0, line.find(':')));
    pos = end + 2;
  }
  return names;
}

// The + 2 keeps the CRLF of the last field and drops the empty line, so a search for "Name:
// value\r\n" works for the last field too.
std::string header_block(const std::string& raw) { return raw.substr(0, raw.find("\r\n\r\n") + 2); }

// Sets every optional header at once, to fix both the order of the fields and their exact
// spelling.
TEST(ComposeMessage, HeadersInOrderWithExactValues) {
  Draft draft = draft_to("bob@example.test");
  // No name and a padded address: the result must be the bare, trimmed address, without angle
  // brackets.
  draft.cc.push_back({"", " carol@example.test "});
  draft.bcc.push_back({"Dave", "dave@example.test"});
  draft.in_reply_to = "orig@example.test";
  draft.references = {"root@example.test", "orig@example.test"};
  draft.request_receipt = true;
  draft.subject = " Grüße ";
  auto composed = compose_message_at(sender(), draft, kComposedAt);
  ASSERT_TRUE(composed.ok()) << composed.error();
  // The id is the composing time in nanoseconds, a fixed middle part and the domain of the
  // sender's address.
  EXPECT_EQ(composed->message_id, "1781000000123456789.tovramail@example.test");
  EXPECT_EQ(header_names(composed->raw),
            (std::vector<std::string>{"Message-ID", "From", "Subject", "X-Mailer", "To", "Cc", "Bcc", "In-Reply-To",
                                      "References", "Disposition-Notification-To", "Date", "MIME-Version",
                                      "Content-Type"}));
  const std::string headers = header_block(composed->raw);
  EXPECT_NE(headers.find("Message-ID: <1781000000123456789.tovramail@example.test>\r\n"), std::string::npos);
  // The base64 text is the UTF-8 of "Alice Ä", eight bytes, with the outer blanks gone.
  EXPECT_NE(headers.find("From: =?UTF-8?B?QWxpY2Ugw4Q=?= <alice@example.test>\r\n"), std::string::npos) << headers;
  EXPECT_NE(headers.find("X-Mailer: Tovra Email\r\n"), std::string::npos);
  EXPECT_NE(headers.find("Subject: =?UTF-8?B?R3LDvMOfZQ==?="), std::string::npos) << headers;
  // Reading the subject back shows that the encoded word holds the trimmed text, which the raw
  // search alone does not make plain.
  auto parsed = mime::ParsedMessage::parse(composed->raw);
  EXPECT_EQ(mime::header_text(parsed->top(), "Subject"), "Grüße");
  EXPECT_NE(headers.find("To: Bob <bob@example.test>\r\n"), std::string::npos);
  EXPECT_NE(headers.find("Cc: carol@example.test\r\n"), std::string::npos);
  EXPECT_NE(headers.find("Bcc: Dave <dave@example.test>\r\n"), std::string::npos);
  EXPECT_NE(headers.find("In-Reply-To: <orig@example.test>\r\n"), std::string::npos);
  EXPECT_NE(headers.find("References: <root@example.test> <orig@example.test>\r\n"), std::string::npos) << headers;
  // The receipt goes to the sender's own address, without the display name.
  EXPECT_NE(headers.find("Disposition-Notification-To: alice@example.test\r\n"), std::string::npos);
  EXPECT_NE(headers.find("Date: Tue, 9 Jun 2026 10:13:20 +0000\r\n"), std::string::npos) << headers;
  EXPECT_NE(headers.find("MIME-Version: 1.0\r\n"), std::string::npos);
  EXPECT_NE(headers.find("Content-Type: multipart/alternative"), std::string::npos);
  // Every line ends in CRLF.
  for (std::size_t i = composed->raw.find('\n'); i != std::string::npos; i = composed->raw.find('\n', i + 1)) {
    ASSERT_EQ(composed->raw[i - 1], '\r') << "bare LF at " << i;
  }
}

// An almost empty draft: no recipients, subject or body. Only the fixed headers may appear, which
// also shows that empty To, Cc and Bcc lists write no field.
TEST(ComposeMessage, OptionalHeadersOnlyWhenAsked) {
  Draft draft;
  draft.references = {"root@example.test"};  // ignored without in_reply_to
  auto composed = compose_message_at(sender(), draft, kComposedAt);
  ASSERT_TRUE(composed.ok());
  EXPECT_EQ(header_names(composed->raw),
            (std::vector<std::string>{"Message-ID", "From", "Subject", "X-Mailer", "Date", "MIME-Version",
                                      "Content-Type"}));
  EXPECT_NE(composed->raw.find("Subject: \r\n"), std::string::npos) << "an empty Subject is still written";
  Bodies bodies = bodies_of(composed->raw);
  EXPECT_EQ(bodies.text, "");
  EXPECT_EQ(bodies.html, "");

  // Now the reverse: a reply without references gets In-Reply-To, and no empty References field is
  // written.
  draft.in_reply_to = "orig@example.test";
  draft.references.clear();
  auto reply = compose_message_at(sender(), draft, kComposedAt);
  const auto names = header_names(reply->raw);
  EXPECT_NE(std::find(names.begin(), names.end(), "In-Reply-To"), names.end());
  EXPECT_EQ(std::find(names.begin(), names.end(), "References"), names.end());
}

TEST(ComposeMessage, MessageIdDomainFromTheStoredAddress) {
  Account account;
  account.email = "no-at-sign";
  EXPECT_EQ(compose_message_at(account, {}, kComposedAt)->message_id, "1781000000123456789.tovramail@no-at-sign");
  account.email = "";
  EXPECT_EQ(compose_message_at(account, {}, kComposedAt)->message_id, "1781000000123456789.tovramail@");
  account.email = "a@b@c.example";
  EXPECT_EQ(compose_message_at(account, {}, -5)->message_id, "0.tovramail@c.example");
}

// Each row gives a signature and the draft's body and quote, then the exact HTML and text
// expected. Parts are joined by one line feed, and a signature in the text body is set off by a
// blank line and "-- ".
TEST(ComposeMessage, BodiesSignaturesAndQuotes) {
  struct Case {
    const char* name;
    Signature signature;
    std::string in_reply_to, body_html, body_text, quoted_html, quoted_text;
    std::string html, text;
  };
  const Signature none = Signature::absent();
  // Text only, on for new messages, off for replies, above the quote. It appears in the row
  // without in_reply_to and is left out of the one with "id@x".
  const Signature text_sig{"", "Alice\nBob", true, false, true};
  // HTML only, on for both, below the quote. With no text form given, the text body has to get
  // "Alice" from the HTML.
  const Signature html_sig{"<b>Alice</b>", "", true, true, false};
  // The signature's wrapper in the HTML body, which names the account it belongs to.
  const std::string block = "<div class=\"mail-signature\" data-account=\"alice@example.test\">";
  // A body given in one form must yield the other: text is escaped, with line feeds turned into
  // <br>, and HTML is reduced to its text. A quote of nothing but blanks or line breaks counts as
  // no quote, so it leaves no empty line between body and signature.
  const Case cases[] = {
      {"text only body is escaped with <br>", none, "", "", "a<b\nc", "", "", "a&lt;b<br>c", "a<b\nc"},
      {"html only body gives its text", none, "", "<p>Hi</p>", "", "", "", "<p>Hi</p>", "Hi"},
      {"text signature on new message", text_sig, "", "", "Body", "", "",
       "Body\n" + block + "Alice\nBob</div>", "Body\n\n-- \nAlice\nBob"},
      {"text signature not on replies", text_sig, "id@x", "", "Body", "", "", "Body", "Body"},
      {"html signature below the quote", html_sig, "id@x", "", "Body", "<blockquote>Q</blockquote>", "> Q",
       "Body\n<blockquote>Q</blockquote>\n" + block + "<b>Alice</b></div>", "Body\n> Q\n\n-- \nAlice"},
      {"blank quotes are skipped", html_sig, "", "", "Body", "  ", "\n",
       "Body\n" + block + "<b>Alice</b></div>", "Body\n\n-- \nAlice"},
  };
  for (const auto& c : cases) {
    Account account = sender();
    account.signature = c.signature;
    Draft draft;
    draft.in_reply_to = c.in_reply_to;
    draft.body_html = c.body_html;
    draft.body_text = c.body_text;
    draft.quoted_html = c.quoted_html;
    draft.quoted_text = c.quoted_text;
    auto composed = compose_message_at(account, draft, kComposedAt);
    ASSERT_TRUE(composed.ok()) << c.name;
    Bodies bodies = bodies_of(composed->raw);
    EXPECT_EQ(bodies.html, c.html) << c.name;
    EXPECT_EQ(bodies.text, c.text) << c.name;
  }

  // The table has no row with a signature above a quote that is really there; here the signature
  // has to come between "Body" and "> Q".
  Account above = sender();
  above.signature = Signature{"", "Sig", true, true, true};
  Draft quoted;
  quoted.body_text = "Body";
  quoted.quoted_text = "> Q";
  EXPECT_EQ(bodies_of(compose_message_at(above, quoted, kComposedAt)->raw).text, "Body\n\n-- \nSig\n> Q");
}

// Four ways to name and type a file: an upper-case extension, an unknown name without a dot, a
// name that is itself a known extension ("md" gives text/plain), and an explicit name and type,
// which win over the path.
TEST(ComposeMessage, AttachmentsNamedAndTyped) {
  TempDir dir;
  write_file(dir / "Report.PDF", "%PDF-1.4");
  write_file(dir / "notes", "n");
  write_file(dir / "md", "m");
  Draft draft = draft_to("bob@example.test");
  draft.attachments = {{(dir / "Report.PDF").string(), "", ""},
                       {(dir / "notes").string(), "", ""},
                       {(dir / "md").string(), "", ""},
                       {(dir / "notes").string(), "Ünïcode.bin", "application/x-custom"}};
  auto composed = compose_message_at(sender(), draft, kComposedAt);
  ASSERT_TRUE(composed.ok()) << composed.error();
  auto parsed = mime::ParsedMessage::parse(composed->raw);
  ASSERT_TRUE(parsed);
  std::vector<std::pair<std::string, std::string>> seen;
  for (GMimeObject* part : parsed->attachments()) {
    // A missing parameter comes back as null; "?" stands in, so the comparison below fails
    // readably instead of building a string from null.
    const char* filename = g_mime_object_get_content_disposition_parameter(part, "filename");
    seen.emplace_back(filename ? filename : "?", mime::content_type_text(part));
    // Holds for text files as well, so their bytes and line endings don't depend on how mail
    // servers treat text lines.
    EXPECT_EQ(g_mime_part_get_content_encoding(GMIME_PART(part)), GMIME_CONTENT_ENCODING_BASE64);
  }
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::string>>{{"Report.PDF", "application/pdf"},
                                                                   {"notes", "application/octet-stream"},
                                                                   {"md", "text/plain"},
                                                                   {"Ünïcode.bin", "application/x-custom"}}));
  EXPECT_NE(composed->raw.find("Content-Type: multipart/mixed"), std::string::npos);
  // The CRLF right after the type shows that no name parameter follows; the file name is carried
  // by Content-Disposition alone.
  EXPECT_NE(composed->raw.find("Content-Type: application/pdf\r\n"), std::string::npos) << "no parameters";

  // Put between readable files, so one unreadable attachment must fail the whole message instead
  // of being dropped silently.
  draft.attachments.insert(draft.attachments.begin() + 1, {(dir / "missing.txt").string(), "", ""});
  auto failed = compose_message_at(sender(), draft, kComposedAt);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "could not read " + (dir / "missing.txt").string() + ": No such file or directory");
}

// The header lines of the message and of every MIME part, split at CRLF.
std::vector<std::string> header_lines(const std::string& raw) {
  std::vector<std::string> out;
  bool in_header = true;
  std::size_t pos = 0;
  while (pos < raw.size()) {
    std::size_t end = raw.find("\r\n", pos);
    // A last line without CRLF runs to the end of the text; pos then passes the size and the loop
    // stops.
    if (end == std::string::npos) end = raw.size();
    const std::string line = raw.substr(pos, end - pos);
    pos = end + 2;
    if (in_header && line.empty()) in_header = false;
    else if (in_header) out.push_back(line);
    else if (line.starts_with("--") && !line.ends_with("--")) in_header = true;  // a boundary
  }
  return out;
}

// A field name and a colon, or the continuation of a folded line; no line
// break hides inside.
bool well_formed_header_line(std::string_view line) {
  // header_lines splits at CRLF only, so a lone CR or LF stays inside its line and is caught here.
  if (line.find_first_of("\r\n") != std::string_view::npos) return false;
  if (line.front() == ' ' || line.front() == '\t') return true;
  const auto colon = line.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  for (char c : line.substr(0, colon)) {
    // Field names are printable ASCII without blanks, 33 to 126. A byte above 127 fails in either
    // case: as a negative number where char is signed, and as one above '~' where it is not.
    if (c <= ' ' || c > '~') return false;
  }
  return true;
}

// Appends a line break and a Bcc field to each value a caller can set, once each with CRLF, LF and
// CR: 15 cases by 3 payloads. Addresses must be refused with an error; other values must still
// compose, with no line of the message starting with the added field.
TEST(ComposeMessage, NoValueStartsAHeader) {
  TempDir dir;
  write_file(dir / "notes.txt", "n");
  struct Case {
    const char* name;
    std::function<void(Account&, Draft&, const std::string&)> inject;
    bool refused;  // an address: refused; anything else: written harmlessly
  };
  const Case cases[] = {
      {"subject", [](Account&, Draft& d, const std::string& p) { d.subject = "Hello" + p; }, false},
      {"sender name", [](Account& a, Draft&, const std::string& p) { a.display_name = "Alice" + p; }, false},
      {"to name", [](Account&, Draft& d, const std::string& p) { d.to[0].name = "Bob" + p; }, false},
      {"cc name", [](Account&, Draft& d, const std::string& p) { d.cc = {{"Carol" + p, "carol@x.test"}}; }, false},
      {"bcc name", [](Account&, Draft& d, const std::string& p) { d.bcc = {{"Dave" + p, "dave@x.test"}}; }, false},
      {"attachment name", [&dir](Account&, Draft& d, const std::string& p) {
         d.attachments = {{(dir / "notes.txt").string(), "a" + p + ".txt", ""}};
       }, false},
      {"attachment file", [&dir](Account&, Draft& d, const std::string& p) {
         // The break is in the name of the file on disk. With no display name set, the
         // attachment's name has to come from this path.
         write_file(dir / ("b" + p + ".txt"), "b");
         d.attachments = {{(dir / ("b" + p + ".txt")).string(), "", ""}};
       }, false},
      {"attachment type", [&dir](Account&, Draft& d, const std::string& p) {
         d.attachments = {{(dir / "notes.txt").string(), "", "text/plain" + p}};
       }, false},
      {"in-reply-to", [](Account&, Draft& d, const std::string& p) { d.in_reply_to = "orig@example.test" + p; }, false},
      {"references", [](Account&, Draft& d, const std::string& p) {
         d.in_reply_to = "orig@example.test";
         d.references = {"root@example.test" + p, "orig@example.test"};
       }, false},
      {"to address", [](Account&, Draft& d, const std::string& p) { d.to[0].address = "bob@example.test" + p; }, true},
      {"cc address", [](Account&, Draft& d, const std::string& p) { d.cc = {{"", "carol@example.test" + p}}; }, true},
      {"bcc address", [](Account&, Draft& d, const std::string& p) { d.bcc = {{"", "dave@example.test" + p}}; }, true},
      {"sender address and receipt", [](Account& a, Draft& d, const std::string& p) {
         a.email = "alice@example.test" + p;
         d.request_receipt = true;
       }, true},
      {"sender address ending in a line break", [](Account& a, Draft& d, const std::string& p) {
         // Cuts the payload before its 'B', leaving only the break: "\r\nBcc: …" becomes "\r\n". A
         // break at the very end must be refused as well, not trimmed off.
         a.email = "alice@example.test" + p.substr(0, p.find('B'));
         d.request_receipt = true;
       }, true},
  };
  const std::pair<const char*, std::string> payloads[] = {
      {"CRLF", "\r\nBcc: evil@example.test"}, {"LF", "\nBcc: evil@example.test"}, {"CR", "\rBcc: evil@example.test"}};
  for (const auto& [line_break, payload] : payloads) {
    for (const auto& c : cases) {
      const std::string label = std::string(c.name) + " with " + line_break;
      Account account = sender();
      Draft draft = draft_to("bob@example.test");
      c.inject(account, draft, payload);
      auto composed = compose_message_at(account, draft, kComposedAt);
      if (c.refused) {
        // Records the failure and moves on, so one bad pair doesn't hide the others, and error()
        // is read only from a result that failed.
        if (composed.ok()) {
          ADD_FAILURE() << label << " was not refused:\n" << header_block(composed->raw);
          continue;
        }
        EXPECT_TRUE(composed.error().starts_with("could not build the message: \"")) << composed.error();
        EXPECT_TRUE(composed.error().ends_with(
            "\" can't be used as an email address: it contains a line break, tab or other control character."))
            << composed.error();
        // The error quotes the address, so the break has to be escaped there to keep the message
        // on one line.
        EXPECT_EQ(composed.error().find_first_of("\r\n"), std::string::npos) << "one line: " << label;
        continue;
      }
      if (!composed.ok()) {
        ADD_FAILURE() << label << ": " << composed.error();
        continue;
      }
      // Leading blanks are ignored, so the added field is also found where it starts an indented
      // line.
      for (std::string_view line : split_lines(composed->raw)) {
        EXPECT_FALSE(trim_start(line).starts_with("Bcc: evil")) << label << "\n" << composed->raw;
      }
      // The search above knows one payload; this checks the shape of every header line, including
      // those of the attachment parts.
      for (const std::string& line : header_lines(composed->raw)) {
        EXPECT_TRUE(well_formed_header_line(line)) << label << ": " << line;
      }
    }
  }

  // Pins the full wording once: the CR and LF show up as the four characters \r\n inside the
  // quotes.
  Draft refused = draft_to("bob@example.test\r\nBcc: evil@example.test");
  EXPECT_EQ(compose_message_at(sender(), refused, kComposedAt).error(),
            "could not build the message: \"bob@example.test\\r\\nBcc: evil@example.test\" can't be used as an email "
            "address: it contains a line break, tab or other control character.");
}

// Names outside ASCII go as RFC 2231 parameters (filename*=UTF-8''…, in
// numbered pieces when long): not encoded words inside quotes, which strict
// readers show as they are.
TEST(ComposeMessage, AttachmentNamesOutsideAsciiInRfc2231) {
  TempDir dir;
  write_file(dir / "file.bin", "x");
  const std::string path = (dir / "file.bin").string();
  const std::string long_name =
      "Jahresabschluss \xE2\x80\x93 Besprechung mit allen Abteilungen und Standorten, endg\xC3\xBCltige Fassung.pdf";
  // The first literal is split after \x9C because a hex escape takes in all the hex digits that
  // follow, and the "be" of "bersicht" would count as two more.
  const std::vector<std::string> names = {"Quartalsbericht Q4 \xC3\x9C" "bersicht.pdf",
                                          "\xE4\xBC\x9A\xE8\xAD\xB0\xE8\xB3\x87\xE6\x96\x99.pdf", long_name,
                                          "plain.pdf"};
  Draft draft = draft_to("bob@example.test");
  // One file serves all four names, since a given name replaces the one from the path.
  for (const std::string& name : names) draft.attachments.push_back({path, name, ""});
  auto composed = compose_message_at(sender(), draft, kComposedAt);
  ASSERT_TRUE(composed.ok()) << composed.error();
  const std::string& raw = composed->raw;

  // UTF-8 bytes are percent-encoded one by one: the space becomes %20 and Ü, the bytes C3 9C,
  // becomes %C3%9C.
  EXPECT_NE(raw.find("filename*=UTF-8''Quartalsbericht%20Q4%20%C3%9Cbersicht.pdf\r\n"), std::string::npos) << raw;
  EXPECT_NE(raw.find("filename*=UTF-8''%E4%BC%9A%E8%AD%B0%E8%B3%87%E6%96%99.pdf\r\n"), std::string::npos) << raw;
  // Too long for one line, so the name is cut into pieces numbered from 0; the charset is given in
  // the first one.
  EXPECT_NE(raw.find("filename*0*=UTF-8''Jahresabschluss%20%E2%80%93%20"), std::string::npos) << raw;
  EXPECT_NE(raw.find("filename*1*="), std::string::npos) << raw;
  EXPECT_NE(raw.find("filename=plain.pdf\r\n"), std::string::npos) << "ASCII stays as it was";
  EXPECT_EQ(raw.find("\"=?"), std::string::npos) << "no encoded words in quotes:\n" << raw;
  for (const std::string& line : header_lines(raw)) {
    EXPECT_TRUE(well_formed_header_line(line)) << line;
    // 78 characters without the CRLF is the line length RFC 5322 recommends; the numbered pieces
    // are what keeps the long name within it.
    EXPECT_LE(line.size(), 78u) << line;
  }

  auto parsed = mime::ParsedMessage::parse(raw);
  ASSERT_TRUE(parsed);
  std::vector<std::string> read_back;
  for (GMimeObject* part : parsed->attachments()) {
    const char* filename = g_mime_object_get_content_disposition_parameter(part, "filename");
    read_back.emplace_back(filename ? filename : "?");
  }
  // Equality in order also shows that the parser joins the numbered pieces back into the full
  // name.
  EXPECT_EQ(read_back, names);
}

// Every encoded word of a header line: "=?" up to the next "?=" after the
// charset and encoding marks.
std::vector<std::string> encoded_words_of(std::string_view line) {
  std::vector<std::string> words;
  for (std::size_t at = line.find("=?"); at != std::string_view::npos; at = line.find("=?", at)) {
    std::size_t end = at + 2;
    // Steps over the marks after charset and encoding before looking for the end. In
    // "=?UTF-8?Q?=C3=84?=" the text itself starts with "=", so a search from the front would take
    // the "?=" after Q for the end.
    for (int marks = 0; marks < 2 && end != std::string_view::npos; ++marks) end = line.find('?', end) + 1;
    end = line.find("?=", end);
    if (end == std::string_view::npos) break;
    words.emplace_back(line.substr(at, end + 2 - at));
    at = end + 2;
  }
  return words;
}

// Texts without blanks (Chinese, Japanese) and long mixed ones are written
// as encoded words of at most 75 characters on lines under 78 octets, no
// character split between two words, and read back whole.
TEST(ComposeMessage, LongEncodedHeadersFoldWithinLineLimits) {
  const std::string chinese = "关于下周项目进度会议的时间安排以及需要提前准备的材料清单和各部门负责人的联系方式确认";
  const std::string japanese = "来週のプロジェクト進捗会議の日程調整と事前に準備が必要な資料一覧および各部署の担当者の連絡先確認";
  const std::string mixed = "Re: Überprüfung der Änderungen 🎉🎉🎉 am Projekt für das nächste Quartal, bitte bis Freitag 😀";
  for (const std::string& text : {chinese, japanese, mixed, chinese + chinese}) {
    SCOPED_TRACE(text);
    Account account = sender();
    // Cut at 48 bytes, which is 16 characters of three bytes each, so the name stays valid UTF-8.
    // Any other length has to be a multiple of three.
    account.display_name = japanese.substr(0, 48);
    Draft draft = draft_to("bob@example.test");
    draft.to[0].name = chinese;
    draft.subject = text;
    auto composed = compose_message_at(account, draft, kComposedAt);
    ASSERT_TRUE(composed.ok()) << composed.error();
    const std::string headers = header_block(composed->raw);
    // Each line is measured without its CRLF. header_block keeps the last CRLF, so the final field
    // is measured too.
    for (std::size_t pos = 0, end; (end = headers.find("\r\n", pos)) != std::string::npos; pos = end + 2) {
      const std::string_view line = std::string_view(headers).substr(pos, end - pos);
      EXPECT_LE(line.size(), 77u) << line;
      for (const std::string& word : encoded_words_of(line)) {
        EXPECT_LE(word.size(), 75u) << word;
        // Decodes each word by itself. A character cut between two words would leave an incomplete
        // sequence in both, even though the joined header might still read correctly.
        EXPECT_TRUE(check_utf8(mime::decode_header_value(word)).ok()) << word << " splits a character";
      }
    }
    auto parsed = mime::ParsedMessage::parse(composed->raw);
    ASSERT_TRUE(parsed);
    // Reading back shows that folding adds no blank between neighbouring encoded words and loses
    // no character.
    EXPECT_EQ(mime::header_text(parsed->top(), "Subject"), text);
    EXPECT_EQ(mime::address_list(mime::raw_header(parsed->top(), "To")),
              (std::vector<MessageContact>{{chinese, "bob@example.test"}}));
    EXPECT_EQ(mime::address_list(mime::raw_header(parsed->top(), "From")),
              (std::vector<MessageContact>{{japanese.substr(0, 48), "alice@example.test"}}));
  }
}

TEST(ComposeHelpers, RecipientsSubjectsAndTypes) {
  Draft draft;
  draft.to = {{"A", " a@x "}, {"Blank", "  "}};
  draft.cc = {{"", "c@x"}};
  draft.bcc = {{"", "b@x"}};
  // Order is To, Cc, Bcc, with addresses trimmed; "Blank" has only spaces for an address and is
  // left out.
  EXPECT_EQ(collect_recipients(draft), (std::vector<std::string>{"a@x", "c@x", "b@x"}));
  // Unlike collect_recipients, the header list keeps the blank entry, with its address trimmed to
  // nothing.
  EXPECT_EQ(to_mime_addresses(draft.to), (std::vector<MessageContact>{{"A", "a@x"}, {"Blank", ""}}));

  // The subject is trimmed, and an existing "Re:" in any case, with or without a space after it,
  // is left as it is. Anything else gets "Re: " in front, including "Fwd: x" and an empty subject.
  const std::pair<const char*, const char*> subjects[] = {
      {"  RE: hello ", "RE: hello"}, {"Re:x", "Re:x"}, {"Fwd: x", "Re: Fwd: x"},
      {"", "Re: "},                  {"ÄÖ", "Re: ÄÖ"}, {"rE: y", "rE: y"},
  };
  for (const auto& [in, out] : subjects) EXPECT_EQ(reply_subject(in), out) << in;

  // What follows the last dot decides, in any case, so "a.tar.gz" counts as gz. A name without a
  // dot is looked up whole, as "svg" shows, and nothing after the dot falls back to the general
  // binary type.
  const std::pair<const char*, const char*> types[] = {
      {"a.JPEG", "image/jpeg"}, {"a.tar.gz", "application/gzip"}, {"a.", "application/octet-stream"},
      {"svg", "image/svg+xml"}, {"x.pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
  };
  for (const auto& [name, type] : types) EXPECT_EQ(attachment_type_for_name(name), type) << name;
}

// Sets the zone for the whole process, and tzset makes the C library take it up; both are undone
// at the end so that later tests don't run in New York time.
TEST(ComposeHelpers, ReplyAttributionInLocalTimeWithEnglishNames) {
  ::setenv("TZ", "America/New_York", 1);
  ::tzset();
  // Time 0 is midnight UTC on 1 January 1970, five hours ahead of New York, so the day, month and
  // year all move back.
  EXPECT_EQ(reply_attribution(0, {" Bob ", "bob@x"}), "On Wed, 31 Dec 1969 at 19:00, Bob <bob@x> wrote:");
  // 10:13:20 UTC in June is 06:13 in New York, four hours behind in summer; seconds are not shown.
  // Without a name the address stands bare.
  EXPECT_EQ(reply_attribution(1781000000, {"", "bob@x"}), "On Tue, 9 Jun 2026 at 06:13, bob@x wrote:");
  // A time at the very end of the year 9999 is expected to give no date at all, while the rest of
  // the line keeps its form.
  EXPECT_EQ(reply_attribution(253402207201, {"", "bob@x"}), "On bob@x wrote:");
  ::unsetenv("TZ");
  ::tzset();
}

}  // namespace
}  // namespace tovra
