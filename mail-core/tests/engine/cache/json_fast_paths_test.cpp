// The direct JSON writers and the scanner of stored `to` lists against the
// general paths they stand in for: the same bytes, the same contacts and the
// same error for every input, well-formed or not.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "cache_fixture.hpp"
#include "common/json.hpp"
#include "common/json_text.hpp"
#include "message/envelope_json.hpp"
#include "engine/cache/envelopes.hpp"
#include "engine/cache/stored_contacts.hpp"
#include "message/contact_json.hpp"

namespace tovra {

// Failures show the contacts, not their bytes.
void PrintTo(const MessageContact& contact, std::ostream* out) {
  *out << ::testing::PrintToString(contact.name) << " " << ::testing::PrintToString(contact.address);
}

namespace {

using namespace std::string_literals;
using testing::CacheTest;

// Every byte below U+0020, and DEL, which JSON leaves as it is.
std::string control_characters() {
  std::string text;
  for (int c = 0; c < 0x20; ++c) text += static_cast<char>(c);
  return text + "\x7F";
}

// Broken UTF-8 of each kind, each between ASCII letters so that a wrong resume
// point shows.
const std::vector<std::string> kBrokenUtf8 = {
    "a\x80z",              // stray continuation byte
    "a\xBF\xBFz",          // two of them
    "a\xC0\xAFz",          // overlong '/'
    "a\xC1\xBFz",          // overlong
    "a\xE0\x80\x80z",      // overlong three-byte form
    "a\xE0\x9F\xBFz",      // overlong, second byte just below the range
    "a\xED\xA0\x80z",      // surrogate U+D800
    "a\xED\xBF\xBFz",      // surrogate U+DFFF
    "a\xF0\x80\x80\x80z",  // overlong four-byte form
    "a\xF4\x90\x80\x80z",  // above U+10FFFF
    "a\xF5\x80\x80\x80z",  // lead byte beyond Unicode
    "a\xFE\xFFz",          // bytes never in UTF-8
    "a\xC3(z",             // lead then ASCII
    "a\xE2\x82(z",         // three-byte form cut after two
    "a\xF0\x9F\x98\"z",    // four-byte form cut by a quote
    "a\xE2\x82\xE2\x82\xACz",  // a cut sequence then a whole one
    "abc\xE2\x82",         // cut at the end
    "abc\xF0\x9F\x98",     // cut at the end
    "\xC3",                // nothing but a lead byte
};

struct EnvelopeCase {
  std::string what;
  Envelope envelope;
};

Envelope plain_envelope() {
  Envelope e;
  e.account_id = "acct_1";
  e.folder = "INBOX";
  e.uid = 7;
  e.message_id = "m7@example.com";
  e.subject = "Quarterly numbers";
  e.from = {"Ann Lee", "ann@example.com"};
  e.to = {{"Bo", "bo@example.com"}, {"", "cy@example.com"}};
  e.date = 1700000000;
  e.size = 1234;
  e.preview = "Hello there";
  e.thread_id = "t@example.com";
  return e;
}

std::vector<EnvelopeCase> envelope_cases() {
  std::vector<EnvelopeCase> cases;
  cases.push_back({"plain", plain_envelope()});
  cases.push_back({"every field empty or zero", Envelope{}});
  {
    Envelope e = plain_envelope();
    e.uid = std::numeric_limits<std::uint32_t>::max();
    e.size = std::numeric_limits<std::uint32_t>::max();
    e.date = std::numeric_limits<std::int64_t>::max();
    cases.push_back({"largest numbers", e});
    e.date = std::numeric_limits<std::int64_t>::min();
    cases.push_back({"smallest date", e});
    e.date = -1;
    cases.push_back({"date before 1970", e});
  }
  const std::pair<const char*, bool Envelope::*> flags[] = {
      {"seen", &Envelope::seen},       {"flagged", &Envelope::flagged},
      {"answered", &Envelope::answered}, {"draft", &Envelope::draft},
      {"deleted", &Envelope::deleted}, {"has_attachments", &Envelope::has_attachments},
      {"bulk", &Envelope::bulk},
  };
  Envelope all_flags = plain_envelope();
  for (const auto& [name, member] : flags) {
    Envelope e = plain_envelope();
    e.*member = true;
    all_flags.*member = true;
    cases.push_back({"only "s + name, e});
  }
  cases.push_back({"every flag", all_flags});
  {
    Envelope e = plain_envelope();
    e.subject = R"(Fwd: the "final" draft \ C:\path\ "")";
    e.from = {R"(Bob "Bobby" Baker)", R"(odd\"addr@example.com)"};
    e.to = {{R"(\)", R"(")"}, {"", ""}};
    e.thread_id = R"(\\")";
    cases.push_back({"quotes and backslashes", e});
  }
  {
    Envelope e = plain_envelope();
    e.preview = control_characters();
    e.subject = "tab\there, line\nbreak\r\n";
    e.to = {{control_characters(), "nul\0inside@example.com"s}};
    e.message_id = "\0"s;
    cases.push_back({"control characters", e});
  }
  {
    Envelope e = plain_envelope();
    e.subject = "Einladung: Grüße aus Köln — 新闻 通讯";
    e.from = {"Zoë Åström", "zoe@exämple.test"};
    e.to = {{"😀 party 🎉", "emoji@example.com"}, {"\xEF\xBF\xBD\xEF\xBF\xBF", "edge@example.com"}};
    e.preview = "U+10FFFF \xF4\x8F\xBF\xBF, U+FFFD \xEF\xBF\xBD, U+0080 \xC2\x80, U+07FF \xDF\xBF";
    e.folder = "Entwürfe";
    cases.push_back({"non-ASCII", e});
  }
  for (std::size_t i = 0; i < kBrokenUtf8.size(); ++i) {
    Envelope e = plain_envelope();
    const std::string& broken = kBrokenUtf8[i];
    e.account_id = broken;
    e.folder = broken;
    e.message_id = broken;
    e.subject = broken;
    e.from = {broken, broken};
    e.to = {{broken, "x@example.com"}, {"", broken}};
    e.preview = "before " + broken + " after";
    e.thread_id = broken;
    cases.push_back({"broken UTF-8 #" + std::to_string(i), e});
  }
  {
    Envelope e = plain_envelope();
    e.subject = std::string(5000, 'x') + "\"" + std::string(3000, '\xC3');
    e.preview = std::string(2000, '\\');
    cases.push_back({"long fields", e});
  }
  return cases;
}

TEST(EnvelopeJsonText, SameBytesAsTheCompactValue) {
  const auto cases = envelope_cases();
  std::vector<Envelope> all;
  for (const auto& c : cases) {
    EXPECT_EQ(envelope_json_text(c.envelope), json::compact(serialize_envelope(c.envelope))) << c.what;
    EXPECT_EQ(envelopes_json_text({c.envelope}), json::compact(serialize_envelopes({c.envelope}))) << c.what;
    all.push_back(c.envelope);
  }
  EXPECT_EQ(envelopes_json_text(all), json::compact(serialize_envelopes(all)));
  EXPECT_EQ(envelopes_json_text({}), "[]");
}

TEST(EnvelopeJsonText, BrokenUtf8BecomesOneReplacementPerBrokenSequence) {
  // Written out by hand, so that a change in the JSON library shows here too.
  std::string out;
  json::append_string(out, "a\xE0\x80\x80z\xE2\x82(\xF0\x9F\x98");
  EXPECT_EQ(out, "\"a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDz\xEF\xBF\xBD(\xEF\xBF\xBD\"");
}

// Short strings of the bytes where escaping and UTF-8 decoding change course,
// in every mix a fixed seed gives: the direct writer against json::compact.
TEST(EnvelopeJsonText, StringsOfAwkwardBytesMatchCompact) {
  const unsigned char kBytes[] = {'a',  ' ',  '"',  '\\', '/',  0x00, 0x08, 0x1F, 0x7F, 0x80, 0x8F, 0x90,
                                  0x9F, 0xA0, 0xBF, 0xC0, 0xC2, 0xDF, 0xE0, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xFF};
  std::mt19937 random(20240611);
  std::uniform_int_distribution<std::size_t> length(0, 9);
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kBytes - 1);
  for (int n = 0; n < 20000; ++n) {
    std::string text(length(random), '\0');
    for (char& c : text) c = static_cast<char>(kBytes[pick(random)]);
    std::string direct;
    json::append_string(direct, text);
    ASSERT_EQ(direct, json::compact(json::Value(text))) << ::testing::PrintToString(text);
  }
}

// ---- stored `to` lists --------------------------------------------------------

// The scanner's answer must be the strict reader's: the same contacts, or the
// same error.
void expect_same_reading(const std::string& text) {
  const auto fast = read_stored_contacts(text);
  const auto strict = deserialize_message_contacts(text);
  ASSERT_EQ(fast.ok(), strict.ok()) << ::testing::PrintToString(text)
                                    << (strict.ok() ? "" : " strict: " + strict.error())
                                    << (fast.ok() ? "" : " fast: " + fast.error());
  if (strict.ok()) {
    EXPECT_EQ(*fast, *strict) << ::testing::PrintToString(text);
  } else {
    EXPECT_EQ(fast.error(), strict.error()) << ::testing::PrintToString(text);
  }
}

// Texts in the form the cache writes: the scanner must take them itself.
const std::vector<std::string> kScannedTexts = {
    "[]",
    R"([{"name":"Bo","address":"bo@example.com"}])",
    R"([{"name":"Bo","address":"bo@example.com"},{"name":"","address":"cy@example.com"}])",
    R"([{"name":"","address":""}])",
    R"([{"name":"Say \"hi\" \\ \b\f\n\r\t\u0000\u001f\u007f","address":"a@b"}])",
    R"([{"name":"Zoë Åström 新闻 😀 )" "\xF4\x8F\xBF\xBF" R"(","address":"zoe@exämple.test"}])",
    R"([{"name":"\/ and \u0041\u004A","address":"a@b"}])",  // escapes the cache does not write
    "[{\"name\":\"DEL \x7F\",\"address\":\"a@b\"}]",
};

const std::vector<std::string> kOtherTexts = {
    // well-formed, but not in the written form
    R"([{"address":"a@b","name":"N"}])",
    R"([ {"name":"N","address":"a@b"} ])",
    "[{\"name\":\"N\",\"address\":\"a@b\"}]\n",
    " []",
    "[]\t\r\n ",
    R"([{"name":"N","address":"a@b","extra":1}])",
    R"([{"extra":{"deep":[1,2]},"name":"N","address":"a@b"}])",
    R"([{"address":"a@b"}])",
    R"([["N","a@b"]])",
    R"([{"name":"\u00e9\u4e2d","address":"a@b"}])",
    R"([{"name":"\ud83d\ude00","address":"a@b"}])",
    R"([{"name":"\u00E9","address":"a@b"}])",
    // duplicate keys
    R"([{"name":"N","name":"M","address":"a@b"}])",
    R"([{"name":"N","address":"a@b","address":"c@d"}])",
    // wrong types and shapes
    R"([{"name":1,"address":"a@b"}])",
    R"([{"name":null,"address":"a@b"}])",
    R"([{"name":"N","address":true}])",
    R"([{"name":"N"}])",
    R"({"name":"N","address":"a@b"})",
    R"("text")",
    "null",
    "[null]",
    "[1]",
    "[1.5]",
    R"([["N"]])",
    R"([["N","a@b","x"]])",
    R"([[1,"a@b"]])",
    "[[[[[[[[[[]]]]]]]]]]",
    // truncated or with something after
    "",
    "[",
    R"([{"name":"N","address":"a@b"})",
    R"([{"name":"N","address":"a@b"},)",
    R"([{"name":"N","address":"a@b"},])",
    R"([{"name":"N","add)",
    R"([{"name":"N\)",
    R"([{"name":"N\u00)",
    R"([{"name":"N\u00G1","address":"a@b"}])",
    R"([{"name":"N\x","address":"a@b"}])",
    R"([{"name":"\ud83d","address":"a@b"}])",
    "[]x",
    "[][]",
    "[]\0"s,
    "\0[]"s,
    // raw control characters and broken UTF-8 inside strings
    "[{\"name\":\"tab\there\",\"address\":\"a@b\"}]",
    "[{\"name\":\"nul\0here\",\"address\":\"a@b\"}]"s,
    "[{\"name\":\"\xC3\",\"address\":\"a@b\"}]",
    "[{\"name\":\"\xC3(\",\"address\":\"a@b\"}]",
    "[{\"name\":\"\xC0\xAF\",\"address\":\"a@b\"}]",
    "[{\"name\":\"\xED\xA0\x80\",\"address\":\"a@b\"}]",
    "[{\"name\":\"\xF4\x90\x80\x80\",\"address\":\"a@b\"}]",
    "[{\"name\":\"N\",\"address\":\"a@b\xE2\x82\"}]",
    "[{\"name\":\"N\",\"address\":\"a@b\xF0\x9F\x98",
    "\xEF\xBB\xBF[]",  // a byte order mark
};

TEST(StoredContacts, WrittenFormIsScannedAndReadsAsTheStrictReaderReadsIt) {
  std::vector<std::string> texts = kScannedTexts;
  // What the cache writes for every recipient list of the envelope table.
  for (const auto& c : envelope_cases()) texts.push_back(json::compact(serialize_message_contacts(c.envelope.to)));
  for (const auto& text : texts) {
    EXPECT_TRUE(cache_detail::scan_stored_contacts(text).has_value()) << ::testing::PrintToString(text);
    expect_same_reading(text);
  }
}

TEST(StoredContacts, AnyOtherTextReadsAsTheStrictReaderReadsIt) {
  for (const auto& text : kOtherTexts) expect_same_reading(text);
}

// Every cut and every one-byte change of a written list that uses each kind of
// string content: each reads as the strict reader reads it.
TEST(StoredContacts, CutAndChangedTextsReadAsTheStrictReaderReadsThem) {
  const std::string written =
      R"([{"name":"Zoë \"Z\" \\ \n\u0001 😀","address":"zoe@example.com"},{"name":"","address":"b@c"}])";
  const char kReplacements[] = {'"', '\\', ' ', ',', ':', '{', '}', '[', ']', 'u', '0', '\n', '\0', '\x80', '\xC3'};
  for (std::size_t cut = 0; cut <= written.size(); ++cut) expect_same_reading(written.substr(0, cut));
  for (std::size_t at = 0; at < written.size(); ++at) {
    for (char replacement : kReplacements) {
      std::string changed = written;
      changed[at] = replacement;
      expect_same_reading(changed);
    }
  }
}

// The cache's own round trip: whatever an upsert stores in `to_json` is in the
// scanned form, and a page reads it back as the strict reader would.
TEST_F(CacheTest, StoredRecipientListsReadBackAsTheStrictReaderReadsThem) {
  std::vector<Envelope> envelopes;
  std::uint32_t uid = 0;
  for (auto c : envelope_cases()) {
    c.envelope.account_id = "acct_1";
    c.envelope.folder = "INBOX";
    c.envelope.uid = ++uid;
    c.envelope.date = uid;
    c.envelope.deleted = false;  // a marked row is not listed
    envelopes.push_back(c.envelope);
  }
  ASSERT_TRUE(upsert_envelopes(db_, envelopes).ok());

  auto page = cached_envelopes(db_, "acct_1", "INBOX", 1000);
  ASSERT_TRUE(page.ok()) << page.error();
  ASSERT_EQ(page->size(), envelopes.size());
  auto stored = db_.prepare("SELECT uid, to_json FROM envelopes");
  ASSERT_TRUE(stored.ok());
  std::size_t rows = 0;
  while (stored->step().value()) {
    ++rows;
    const auto read_uid = static_cast<std::uint32_t>(stored->column_int64(0));
    const std::string to_json = stored->column_text(1);
    EXPECT_TRUE(cache_detail::scan_stored_contacts(to_json).has_value()) << ::testing::PrintToString(to_json);
    const auto strict = deserialize_message_contacts(to_json);
    ASSERT_TRUE(strict.ok()) << strict.error();
    const Envelope& read = (*page)[page->size() - read_uid];  // newest first, and date == uid
    EXPECT_EQ(read.uid, read_uid);
    EXPECT_EQ(read.to, *strict) << ::testing::PrintToString(to_json);
  }
  EXPECT_EQ(rows, envelopes.size());
}

}  // namespace
}  // namespace tovra
