/*
 * Builds mail whose text carries a chosen character set label and chosen raw bytes, for tests to
 * feed to a decoder. Small helpers turn one HostileText into an encoded word, a text part or an
 * attachment, and the two message builders join these with multipart boundaries and fixed headers.
 * The bytes go out only as base64, quoted-printable or percent escapes, so hostile bytes cannot
 * break the message's own structure. The texts and tails are fixed tables, while the labels come
 * from the system's iconv program.
 */
#include "support/hostile_charsets.hpp"

#include <cstdio>
#include <memory>

#include "common/base64.hpp"
#include "common/hex.hpp"

namespace tovra::testing {
namespace {

// RFC 2047's "b" form: the bytes A2 E8 under euc-kr give "=?euc-kr?b?oug=?=". The word is not
// split, whatever its length.
std::string encoded_word(const HostileText& text) {
  return "=?" + text.charset + "?b?" + base64_encode(text.bytes) + "?=";
}

// Every byte as `mark` and two hex digits: quoted-printable with '=',
// RFC 2231's percent form with '%'.
std::string escaped_bytes(const std::string& bytes, char mark) {
  std::string out;
  for (const char c : bytes) {
    out += mark;
    out += hex_text(std::string_view(&c, 1), HexCase::upper);
  }
  return out;
}

std::string quoted_printable(const std::string& bytes) { return escaped_bytes(bytes, '='); }

// Both encodings decode to the same bytes, "Text " and then the hostile ones. In base64 the word
// must be encoded along with them; in quoted-printable it can stand as it is.
std::string plain_part(const HostileText& text, bool base64) {
  return "Content-Type: text/plain; charset=\"" + text.charset + "\"\r\nContent-Transfer-Encoding: " +
         (base64 ? "base64\r\n\r\n" + base64_encode("Text " + text.bytes)
                 : "quoted-printable\r\n\r\nText " + quoted_printable(text.bytes)) +
         "\r\n";
}

// The same bytes name the attachment twice, as an encoded word in `name` and percent-escaped in
// `filename*`. The content AAEC is just the bytes 00 01 02.
std::string named_attachment(const HostileText& text) {
  return "Content-Type: application/octet-stream; name=\"" + encoded_word(text) +
         "\"\r\nContent-Disposition: attachment; filename*=" + text.charset + "''" + escaped_bytes(text.bytes, '%') +
         "\r\nContent-Transfer-Encoding: base64\r\n\r\nAAEC\r\n";
}

}  // namespace

const std::vector<HostileText>& program_ending_texts() {
  static const std::vector<HostileText> texts = {
      {"lone shift-out", "iso-2022-cn-ext", "subj\x0e"},
      {"unassigned Korean pair", "euc-kr", "\xa2\xe8"},
      {"cut JIS X 0213 sequence", "EUC-JISX0213", "\xab\xcd\xef"},
  };
  return texts;
}

HostileText program_ending_stand_in() { return {"stand-in fault", "iso-2022-cn", "subj"}; }

const std::vector<std::string>& hostile_tails() {
  // The last entry needs the count constructor: a literal "\0" would end at its first byte and
  // give an empty string.
  static const std::vector<std::string> tails = {
      "\x0e", "\x0f", "\x1b", "\x1b$", "\x1b$)", "\x1b$+", "\x1b(", "\x1bN", "~{", "~",
      "\xa2\xe8", "\xab\xcd\xef", "\xab\xcd", "\x81", "\x8e", "\x8f\xa1", "\xe3\x81", "\xf0\x9f\x98",
      "\xff", "\xc0", "\xfe\xff\xd8", "+AGEA", std::string(1, '\0'),
  };
  return tails;
}

std::vector<std::string> listed_charsets() {
  std::vector<std::string> labels;
  // The pipe is closed by pclose on every return; a null pipe is left alone by unique_ptr.
  std::unique_ptr<FILE, int (*)(FILE*)> listing(popen("iconv -l", "r"), pclose);
  if (!listing) return labels;
  std::string label;
  // `c` is an int so that EOF stays distinct from a byte FF. A label is stored only when a
  // separator follows it.
  for (int c = 0; (c = std::fgetc(listing.get())) != EOF;) {
    if (c == ',' || c == ' ' || c == '\n') {
      while (label.ends_with('/')) label.pop_back();
      if (!label.empty()) labels.push_back(label);
      label.clear();
    } else {
      label += static_cast<char>(c);
    }
  }
  return labels;
}

std::string message_in_every_place(const HostileText& text, const std::string& subject_word) {
  const std::string word = encoded_word(text);
  return "From: " + word + " <from@example.test>\r\nTo: " + word + " <to@example.test>\r\nCc: " + word +
         " <cc@example.test>\r\nReply-To: " + word + " <reply@example.test>\r\nSubject: " + subject_word + " " +
         word + "\r\nDate: Mon, 01 Jan 2024 10:00:00 +0000\r\nMessage-ID: <" + subject_word +
         "@example.test>\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"outer\"\r\n\r\n"
         "--outer\r\nContent-Type: multipart/alternative; boundary=\"inner\"\r\n\r\n"
         "--inner\r\n" + plain_part(text, false) +
         "--inner\r\nContent-Type: text/html; charset=\"" + text.charset +
         "\"\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n<p>Html " + quoted_printable(text.bytes) +
         "</p>\r\n--inner--\r\n"
         "--outer\r\n" + plain_part(text, true) +
         "--outer\r\n" + named_attachment(text) +
         "--outer\r\nContent-Type: message/rfc822\r\n\r\nFrom: " + word + " <inner@example.test>\r\nSubject: " + word +
         "\r\nMIME-Version: 1.0\r\n" + plain_part(text, true) + "--outer--\r\n";
}

std::string message_of_many(const std::vector<HostileText>& texts, const std::string& subject_word) {
  std::string subject = subject_word;
  std::string parts;
  for (const HostileText& text : texts) {
    // Folded onto a line of its own, so the subject grows by lines and not into one very long
    // line.
    subject += "\r\n " + encoded_word(text);
    parts += "--many\r\n" + plain_part(text, true) + "--many\r\n" + named_attachment(text);
  }
  return "From: Many Sets <many@example.test>\r\nTo: bob@example.test\r\nSubject: " + subject +
         "\r\nDate: Mon, 01 Jan 2024 10:00:00 +0000\r\nMessage-ID: <" + subject_word +
         "@example.test>\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"many\"\r\n\r\n" + parts +
         "--many--\r\n";
}

}  // namespace tovra::testing
