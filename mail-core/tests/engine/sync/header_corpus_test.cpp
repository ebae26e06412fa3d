// The header reader of FETCH summaries against the full MIME parser, field
// by field, on 10,000 generated header blocks full of what real mail does:
// folding, encoded words in many charsets and broken ones, odd dates, groups
// and quoted display names, missing, repeated and 8-bit headers, CRLF and LF.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "common/hex.hpp"
#include "engine/sync/header_summary.hpp"
#include "message/mime/header_block.hpp"
#include "message/mime/parsed_message.hpp"
#include "message/render/render.hpp"

namespace tovra {
namespace {

// Text in a charset and what it says, for encoded words.
struct CharsetText {
  // Goes into the encoded word as written, so the two spellings of utf-8 also test that charset
  // names match whatever their case.
  const char* charset;
  // Raw bytes already in that charset; nothing here converts them, so a new row needs its text
  // encoded by hand.
  std::string bytes;
};

// The table is static, so references that one_of returns into it stay valid after the call.
const std::vector<CharsetText>& charset_texts() {
  static const std::vector<CharsetText> texts = {
      {"utf-8", "J\xC3\xB6rg M\xC3\xBCller \xE2\x80\x94 caf\xC3\xA9"},
      {"UTF-8", "\xF0\x9F\x93\xA7 Post \xE2\x82\xAC"},
      {"iso-8859-1", "Caf\xE9 na\xEFve"},
      {"ISO-8859-15", "Prix 10 \xA4"},
      {"iso-8859-2", "Z\xB3oty \xBF\xF3\xB3w"},
      {"iso-8859-7", "\xE3\xE5\xE9\xE1 \xF3\xEF\xF5"},
      {"windows-1252", "\x93quoted\x94 \x80 5"},
      {"koi8-r", "\xF0\xD2\xC9\xD7\xC5\xD4 \xCD\xC9\xD2"},
      {"shift_jis", "\x82\xB1\x82\xF1\x82\xC9\x82\xBF\x82\xCD"},
      {"iso-2022-jp", "\x1B$B$3$s$K$A$O\x1B(B"},
      {"gb2312", "\xC4\xE3\xBA\xC3"},
      {"big5", "\xA7\x41\xA6\x6E"},
      {"euc-kr", "\xBE\xC8\xB3\xE7"},
      {"x-unknown-charset", "abc"},
  };
  return texts;
}

// Takes three bytes at a time as one 24-bit number and writes it as four 6-bit letters. The gb2312
// row C4 E3 BA C3 gives xOO6 for the first three bytes and ww== for the one left over. Empty input
// gives an empty string.
std::string base64(std::string_view bytes) {
  static const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
    // The cast matters: where char is signed, a byte such as E3 would widen to a negative number
    // and its high one bits would overwrite the byte already stored above it.
    if (i + 1 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += i + 1 < bytes.size() ? kAlphabet[(n >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kAlphabet[n & 63] : '=';
  }
  return out;
}

// Writes the Q encoding of encoded words: Caf\xE9 na\xEFve becomes Caf=E9_na=EFve. A space turns
// into an underscore, so a real underscore has to be escaped, as do the equals sign and question
// mark that delimit the word.
std::string q_encoded(std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    auto u = static_cast<unsigned char>(c);
    if (c == ' ') out += '_';
    else if (u < 33 || u > 126 || c == '=' || c == '?' || c == '_') {
      out += '=';
      append_hex(out, std::string_view(&c, 1), HexCase::upper);
    } else {
      out += c;
    }
  }
  return out;
}

// Builds random header blocks from one random engine that each helper draws from. Adding, removing
// or reordering a single draw therefore changes every block after it, and a message number from an
// earlier failure no longer points to the same text. The line ending is shared state as well:
// block() chooses it first, and field() uses it for line ends and folds.
class Generator {
 public:
  explicit Generator(unsigned seed) : random_(seed) {}

  // One header block as a server returns it for the summary fetch; broken
  // tells whether its structure (not just its values) is faulty.
  std::string block(bool& broken) {
    eol_ = chance(15) ? "\n" : "\r\n";
    std::vector<std::string> fields;
    // Each chance guards one header, so about 4 blocks in 100 have no From. pick(1) can only be 0,
    // so nine times in ten there is one address here, and otherwise one to three.
    if (!chance(4)) fields.push_back(field("From", address_list(1 + pick(chance(10) ? 3 : 1))));
    if (!chance(6)) fields.push_back(field("To", address_list(1 + pick(4))));
    if (chance(30)) fields.push_back(field("Cc", address_list(1 + pick(3))));
    if (!chance(5)) fields.push_back(field("Subject", subject()));
    if (!chance(6)) fields.push_back(field("Date", date()));
    if (!chance(8)) fields.push_back(field("Message-ID", message_id()));
    if (chance(35)) fields.push_back(field("In-Reply-To", id_list(1 + pick(2))));
    if (chance(35)) fields.push_back(field("References", id_list(1 + pick(8))));
    if (chance(60)) fields.push_back(field("Content-Type", content_type()));
    if (chance(15)) fields.push_back(field("List-Id", "<news.lists.example.test>"));
    if (chance(8)) fields.push_back(field("Precedence", "bulk"));
    if (chance(8)) fields.push_back(field("Return-Path", chance(50) ? "<>" : "<bounce@example.test>"));
    if (chance(5)) fields.push_back(field("Auto-Submitted", "auto-replied"));
    // Repeats: the last one is the one that counts.
    if (chance(6)) fields.push_back(field("Subject", subject()));
    if (chance(4)) fields.push_back(field("From", address_list(1)));
    if (chance(3)) fields.push_back(field("Date", date()));
    if (chance(3)) fields.push_back(field("Message-ID", message_id()));
    // A field is one string with its folded lines inside, so shuffling cannot tear a fold apart.
    // The repeat pushed second may now stand first: which one is last depends on its place in the
    // block, not on the order of the pushes.
    std::shuffle(fields.begin(), fields.end(), random_);

    // Set on every call, so the caller's earlier value does not matter.
    broken = chance(2);
    // The +1 lets the line land after the last field too, and keeps pick() from dividing by zero
    // when no field was chosen. The inserted line brings its own line break, so an LF block can
    // end up with mixed endings. Some of these lines do no harm in some places: the stray
    // continuation simply continues a field that stands before it.
    if (broken) fields.insert(fields.begin() + static_cast<long>(pick(fields.size() + 1)), broken_line());
    std::string out;
    for (const std::string& f : fields) out += f;
    // About 3 blocks in 100 end without the blank line that closes a header.
    if (!chance(3)) out += eol_;
    return out;
  }

 private:
  // The fixed seed repeats the corpus from run to run of one build. Another compiler or standard
  // library may produce a different one, because std::shuffle's use of the engine and the
  // evaluation order of several draws in one expression are left open.
  std::mt19937 random_;
  std::string eol_;

  // The remainder runs from 0 to 99, so 0 means never and 100 means always.
  bool chance(int percent) { return static_cast<int>(random_() % 100) < percent; }
  // Returns 0 to n - 1; n must not be 0.
  std::size_t pick(std::size_t n) { return random_() % n; }
  // Returns a reference into items, which must not be empty. Callers that pass a temporary vector
  // use or copy the result within the same expression, before the vector is gone.
  template <class T>
  const T& one_of(const std::vector<T>& items) {
    return items[pick(items.size())];
  }

  // Structural faults the full parser treats in its own ways.
  std::string broken_line() {
    static const std::vector<std::string> lines = {
        " continuation with nothing before it\r\n", "a line without a colon\r\n", "From someone Mon Jan  1\r\n",
        "Subject : space before the colon\r\n",     "X Odd Name: value\r\n",       "\xC3\xA9t\xC3\xA9: 8-bit name\r\n",
        "X_Under: score\r\n",                        ": no name\r\n",               "\r\r\n",
    };
    return one_of(lines);
  }

  // "Name: value" with the value folded at some of its spaces.
  std::string field(std::string_view name, const std::string& value) {
    std::string out(name);
    out += chance(3) ? ":" : ": ";
    if (chance(3)) out += " ";
    // 0 means no folding; otherwise every first, second, third or fourth space becomes a fold.
    int fold_every = chance(40) ? 1 + static_cast<int>(pick(4)) : 0;
    int words = 0;
    for (char c : value) {
      // The fold replaces the space. With fold_every 2, "a b c d e" breaks before c and before e.
      // Quotes and encoded words get no special care, and two spaces in a row with fold_every 1,
      // as in "Bob  Baker", leave a continuation line holding nothing but white space.
      if (c == ' ' && fold_every && ++words % fold_every == 0) {
        out += eol_;
        out += chance(50) ? "\t" : " ";
        if (chance(20)) out += "  ";
        continue;
      }
      out += c;
    }
    if (chance(3)) out += " ";
    return out + eol_;
  }

  std::string encoded_word(const CharsetText& text) {
    std::string charset = text.charset;
    // A language suffix on the charset, as RFC 2231 allows; the decoder has to look past it to
    // find the charset.
    if (chance(5)) charset += "*en";
    if (chance(50)) return "=?" + charset + "?" + (chance(50) ? "B" : "b") + "?" + base64(text.bytes) + "?=";
    return "=?" + charset + "?" + (chance(50) ? "Q" : "q") + "?" + q_encoded(text.bytes) + "?=";
  }

  std::string malformed_word() {
    static const std::vector<std::string> words = {
        "=?utf-8?q?unterminated",
        "=?utf-8?x?unknown_encoding?=",
        "=?utf-8?b?!!!not base64?=",
        "=?utf-8?b?w6k?=",
        "=?" "?q?empty_charset?=",
        "=?utf-8?q?" "?=",
        "pre=?utf-8?q?inside?=post",
        "=?utf-8?q?split_=C3?= =?utf-8?q?=A9_halves?=",
        "=?utf-8?q?=ZZbad_hex?=",
        "=?iso-8859-1?q?a?==?iso-8859-1?q?b?=",
        "=?utf-8?Q?a?=\t=?utf-8?Q?_b?=",
        "=?utf-8?q?tab\there?=",
        "=?",
        "?=",
    };
    return one_of(words);
  }

  std::string raw_8bit() {
    // Valid UTF-8 stands beside bytes that are not, such as a lone E9 and a C3 followed by a
    // parenthesis, so both readers must treat undeclared bytes alike.
    static const std::vector<std::string> texts = {"caf\xC3\xA9 \xE2\x82\xAC", "caf\xE9 na\xEFve", "\xFF\xFE broken",
                                                   "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", "\xC3(", "\xA7\x41"};
    return one_of(texts);
  }

  std::string plain_words() {
    // Several entries use the characters of encoded words without forming one, and a tab inside a
    // word is not a place where field() folds.
    static const std::vector<std::string> words = {"Quarterly", "numbers", "Re:", "Fwd:", "lunch", "the",
                                                   "report",    "(draft)", "100%", "a,b",  "\"quoted\"", "x=y?",
                                                   "[list]",    "=",       "==",   "?",    "tab\tinside"};
    std::string out;
    std::size_t n = 1 + pick(5);
    for (std::size_t i = 0; i < n; ++i) {
      if (i) out += chance(10) ? "  " : " ";
      out += one_of(words);
    }
    return out;
  }

  std::string subject() {
    std::string out;
    // About 15 subjects in 100 are empty, though the header itself is still written.
    std::size_t parts = chance(15) ? 0 : 1 + pick(4);
    for (std::size_t i = 0; i < parts; ++i) {
      if (i) out += " ";
      // Of 100 parts about 45 are plain, 35 encoded, 10 malformed and 10 raw bytes. Two encoded
      // words can end up side by side, where the white space or fold between them must vanish on
      // decoding.
      int kind = static_cast<int>(pick(100));
      if (kind < 45) out += plain_words();
      else if (kind < 80) out += encoded_word(one_of(charset_texts()));
      else if (kind < 90) out += malformed_word();
      else out += raw_8bit();
    }
    return out;
  }

  std::string display_name() {
    static const std::vector<std::string> names = {
        "Ann Archer",        "\"Doe, John\"",        "\"A \\\"B\\\" C\"", "O'Brien",         "\"\"",
        "Dr. Who",           "\"Team (Sales)\"",     "Smith Jr.",         "\"back\\\\slash\"", "\"semi;colon\"",
        "\"at@sign\"",       "\"unclosed quote",     "Bob  Baker",        "\"J\xC3\xB6rg\"",    "caf\xE9 Owner"};
    int kind = static_cast<int>(pick(100));
    if (kind < 60) return one_of(names);
    if (kind < 80) return encoded_word(one_of(charset_texts()));
    // An encoded word inside quotes is not one by the standard, yet real mail has it; the two
    // readers must agree on what to make of it.
    if (kind < 88) return "\"" + encoded_word(one_of(charset_texts())) + "\"";
    if (kind < 94) return encoded_word(one_of(charset_texts())) + " " + one_of(names);
    return malformed_word();
  }

  std::string address() {
    // The address with \xBC is written as two literals because the c that follows is a hex digit
    // and would be taken into the escape.
    static const std::vector<std::string> addresses = {
        "ann@example.test", "bob.baker@mail.example.test", "no-reply@shop.example.test", "x+tag@example.test",
        "\"odd local\"@example.test", "user@[127.0.0.1]", "nodomain", "user@b\xC3\xBC" "cher.test", "a@b",
        "MAILER-DAEMON@example.test", "trailing.dot.@example.test", "@only.domain"};
    return one_of(addresses);
  }

  std::string mailbox() {
    int kind = static_cast<int>(pick(100));
    if (kind < 25) return address();
    if (kind < 75) return display_name() + " <" + address() + ">";
    if (kind < 82) return "<" + address() + ">";
    if (kind < 88) return address() + " (" + one_of(std::vector<std::string>{"Ann", "a (nested) comment", ""}) + ")";
    // The old source-route form, with a relay named before the address.
    if (kind < 92) return display_name() + " <@route.test:" + address() + ">";
    if (kind < 96) return display_name() + "<" + address() + ">";
    // The closing bracket is left out on purpose; inside a list the next mailbox then follows an
    // open one.
    return display_name() + " <" + address();
  }

  // n counts entries, and a group is one entry with none to two mailboxes, so the list can hold
  // more or fewer than n addresses.
  std::string address_list(std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
      if (i) out += chance(10) ? "," : ", ";
      if (chance(8)) {
        out += one_of(std::vector<std::string>{"undisclosed-recipients", "Team", "\"A, B group\""}) + ":";
        std::size_t members = pick(3);
        for (std::size_t m = 0; m < members; ++m) out += (m ? ", " : " ") + mailbox();
        out += ";";
      } else {
        out += mailbox();
      }
    }
    if (chance(3)) out += ",";
    // Throws the whole list away, leaving the header with an empty value.
    if (chance(2)) out = "";
    return out;
  }

  std::string date() {
    static const std::vector<std::string> days = {"Mon, ", "Tue, ", "", "Sun,", "Fri ,", "Thu, "};
    static const std::vector<std::string> months = {"Jan", "Feb", "Mar", "Jun", "Dec", "jan", "Sept", "Foo"};
    static const std::vector<std::string> zones = {"+0000", "-0700", "+0530", "GMT", "UT", "EST", "PDT", "Z",
                                                   "A",     "+2400", "+01",   "",    "-0000 (UTC)", "+0100 (CET)",
                                                   "CEST",  "+9959"};
    static const std::vector<std::string> odd = {
        "2024-01-02T10:00:00Z", "garbage", "", "Mon, 32 Jan 2024 10:00:00 +0000", "1 Jan 24 10:00 +0000",
        "Tue, 2 Jan 2024 25:61:61 +0000", "Thu, 29 Feb 2024 12:00:00 +0000", "Fri, 29 Feb 2023 12:00:00 +0000",
        "Mon, 1 Jan 1900 00:00:00 +0000", "Mon, 1 Jan 2100 00:00:00 +0000", "Wed, 31 Dec 1969 23:59:59 +0000",
        "1704189600", "Mon,  1  Jan  2024  10:00:00  +0000"};
    if (chance(15)) return one_of(odd);
    // Weekday, day and month are drawn apart, so dates such as 31 Feb and weekdays that do not fit
    // the date occur.
    std::string out = one_of(days) + std::to_string(1 + pick(31)) + " " + one_of(months) + " ";
    static const std::vector<int> years = {2024, 2023, 1999, 70, 99, 5, 2038, 10000};
    out += std::to_string(chance(85) ? 2024 : one_of(years)) + " ";
    char time[16];
    std::snprintf(time, sizeof time, "%02zu:%02zu", pick(24), pick(60));
    out += time;
    // Starts at 10 so that the seconds have two digits without padding; one date in ten has none.
    if (!chance(10)) out += ":" + std::to_string(10 + pick(50));
    std::string zone = chance(70) ? "+0000" : one_of(zones);
    if (!zone.empty()) out += " " + zone;
    return out;
  }

  std::string message_id() {
    static const std::vector<std::string> ids = {
        "<m{n}@example.test>", "m{n}@example.test", "<<m{n}@example.test>>", "  <m{n}@example.test>  ",
        "<m{n}@example.test> (comment)", "<m{n}@example.test> <second@example.test>", "", "<>", "<=?utf-8?q?x?=@y>",
        "<caf\xC3\xA9{n}@example.test>"};
    std::string id = one_of(ids);
    std::size_t at = id.find("{n}");
    // Three characters is the length of the {n} mark. Entries without it skip this, since
    // replace() at npos would throw.
    if (at != std::string::npos) id.replace(at, 3, std::to_string(pick(1000000)));
    return id;
  }

  std::string id_list(std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
      if (i) out += chance(20) ? "," : " ";
      out += "<r" + std::to_string(pick(100000)) + "@example.test>";
    }
    if (chance(5)) out = "(comment) " + out;
    return out;
  }

  std::string content_type() {
    // No body follows the block, so a multipart type here announces parts that are not there.
    static const std::vector<std::string> types = {
        "text/plain; charset=utf-8", "multipart/mixed; boundary=\"b1\"", "multipart/alternative; boundary=x",
        "multipart/related; type=\"text/html\"", "text/html", "MULTIPART/MIXED"};
    return one_of(types);
  }
};

// What the summary was before the reader: the block through the full parser.
Envelope parsed_summary(std::string_view block) {
  std::optional<mime::ParsedMessage> parsed = mime::ParsedMessage::parse(block);
  // A block the full parser turns away counts as an empty summary, and the reader has to give the
  // same.
  return parsed ? summarize_message(*parsed) : Envelope{};
}

// Makes a block readable in failure output: line breaks show as escapes, with a real break after
// each \n so the header lines stay apart.
std::string shown(std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    auto u = static_cast<unsigned char>(c);
    if (c == '\r') out += "\\r";
    else if (c == '\n') out += "\\n\n";
    else if (u < 32 || u > 126) {
      char hex[8];
      // Formatting the unsigned value keeps E9 at two digits, so the text is four characters plus
      // the terminator and fits the buffer.
      std::snprintf(hex, sizeof hex, "\\x%02X", u);
      out += hex;
    } else {
      out += c;
    }
  }
  return out;
}

std::string contacts_text(const std::vector<MessageContact>& contacts) {
  std::string out;
  for (const MessageContact& c : contacts) out += "[" + c.name + "|" + c.address + "]";
  return out;
}

// Each block goes through both readers, and the first difference ends the test with that block in
// the trace. Fields are compared one at a time so the failure names the one that differs.
TEST(HeaderReader, EveryFieldMatchesTheFullParserOnAGeneratedCorpus) {
  Generator generator(20240102);
  int read_plainly = 0, wellformed = 0;
  for (int n = 0; n < 10'000; ++n) {
    bool broken = false;
    const std::string block = generator.block(broken);
    const Envelope expected = parsed_summary(block);
    const Envelope actual = summarize_header_block(block);
    SCOPED_TRACE("message " + std::to_string(n) + ":\n" + shown(block));
    ASSERT_EQ(actual.message_id, expected.message_id);
    ASSERT_EQ(actual.subject, expected.subject);
    ASSERT_EQ(actual.from.name, expected.from.name);
    ASSERT_EQ(actual.from.address, expected.from.address);
    ASSERT_EQ(contacts_text(actual.to), contacts_text(expected.to));
    ASSERT_EQ(actual.date, expected.date);
    ASSERT_EQ(actual.thread_id, expected.thread_id);
    // Catches whatever the field checks above leave out.
    ASSERT_EQ(actual, expected);
    if (!broken) {
      ++wellformed;
      // Real mail must take the fast way, not fall back to the parser.
      ASSERT_TRUE(mime::HeaderBlock::read(block).has_value());
    }
    // Broken blocks count here as well if the reader takes them, hence "at least" in the final
    // check rather than "equal".
    if (mime::HeaderBlock::read(block)) ++read_plainly;
  }
  EXPECT_GE(read_plainly, wellformed);
}

// The name becomes part of the test's name, so GoogleTest needs it unique and made of letters,
// digits and underscores. The block is a C string and ends at its first NUL.
struct BlockCase {
  const char* name;
  const char* block;
};

class HeaderReaderBlocks : public ::testing::TestWithParam<BlockCase> {};

// Blocks at the edges of what the reader takes on itself: each must give
// what the full parser gives, whichever of the two reads it.
TEST_P(HeaderReaderBlocks, MatchTheFullParser) {
  const std::string_view block = GetParam().block;
  EXPECT_EQ(summarize_header_block(block), parsed_summary(block)) << shown(block);
}

// Several cases have more than one plausible reading: a second Subject after the blank line is
// past the header's end, and a value may begin only on its continuation line. The full parser's
// answer is the expected one, so no results are written here.
INSTANTIATE_TEST_SUITE_P(
    Cases, HeaderReaderBlocks,
    ::testing::Values(
        BlockCase{"empty", ""}, BlockCase{"blank_line_only", "\r\n"}, BlockCase{"lf_blank_line", "\n"},
        BlockCase{"no_final_line_break", "Subject: hi\r\nFrom: Ann <ann@x.test>"},
        BlockCase{"lines_after_the_blank_line", "Subject: one\r\n\r\nSubject: two\r\n"},
        BlockCase{"continuation_first", " lost\r\nSubject: hi\r\n\r\n"},
        BlockCase{"garbage_first", "garbage\r\nSubject: hi\r\n\r\n"},
        BlockCase{"garbage_between", "Subject: hi\r\ngarbage\r\nFrom: a@x.test\r\n\r\n"},
        BlockCase{"mbox_from_line", "From someone Mon Jan  1 00:00:00 2024\r\nSubject: hi\r\n\r\n"},
        BlockCase{"space_before_colon", "Subject : hi\r\nFrom : Ann <a@x.test>\r\n\r\n"},
        BlockCase{"bare_carriage_returns", "Subject: a\rb\r\nFrom: A\r<a@x.test>\r\n\r\n"},
        BlockCase{"empty_values", "Subject:\r\nFrom:\r\nDate:\r\nMessage-ID:\r\n\r\n"},
        BlockCase{"fold_into_empty_value", "Subject:\r\n continued\r\n\r\n"},
        BlockCase{"blank_continuation", "Subject: a\r\n \r\n b\r\n\r\n"},
        BlockCase{"names_in_odd_case", "sUbJeCt: hi\r\nFROM: a@x.test\r\nmessage-id: <m@x>\r\n\r\n"},
        BlockCase{"references_win_over_in_reply_to",
                  "Message-ID: <m@x>\r\nIn-Reply-To: <p@x>\r\nReferences: <<r@x>> <s@x>\r\n\r\n"}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace tovra
