/*
 * Checks the two ways an archive index becomes JSON text against each other and against a fixed
 * sample. One test builds indexes from awkward entries and expects index_to_pretty_json to give
 * byte for byte what dumping the tree from serialize_index gives, then reads the text back with
 * deserialize_index. The other pins the written form: a literal text must parse to a given index,
 * and that index must print as the same literal. A change to key order, indentation or escaping
 * therefore shows up here.
 */
#include "message/archive/archive_index_json.hpp"

#include <gtest/gtest.h>

namespace tovra {
namespace {


ArchiveEntry entry(std::string subject, std::vector<MessageContact> to) {
  ArchiveEntry e;
  e.file = "messages/00001-2023-01-04-x.eml";
  e.message_id = "1@example.org";
  e.subject = std::move(subject);
  // The quotes in the sender's name bring an escape into every case built with this helper, even
  // where the subject is plain.
  e.from = {"Ann \"A\" Example", "ann@example.org"};
  e.to = std::move(to);
  // Noon UTC on 4 January 2023, the same moment date_iso spells out. The two are set by hand, so
  // change them together.
  e.date = 1672833600;
  e.date_iso = "2023-01-04T12:00:00Z";
  e.size = 1234;
  e.has_attachments = true;
  e.original_uid = 7;
  return e;
}

// index.json is put together entry by entry; it must read exactly as the
// whole tree prints, whatever the entries hold.
TEST(ArchiveIndexJson, PrettyTextIsWhatTheWholeTreePrints) {
  Index head;
  head.app = "tovra-email-archive";
  head.format = 1;
  head.created_at = 1700000000;
  head.created_iso = "2023-11-14T22:13:20Z";
  head.account = "Work";
  head.account_email = "me@example.org";
  head.folder = "INBOX";
  head.year = 2023;
  const struct {
    const char* label;
    std::vector<ArchiveEntry> messages;
  } cases[] = {
      {"no messages", {}},
      {"one message", {entry("Invoice", {{"Bob", "bob@example.org"}})}},
      {"empty lists and texts", {entry("", {}), entry("x", {{"", ""}})}},
      {"escapes and line breaks", {entry("a \"b\" \\ c\nd\te\r\x01", {{"Cy\n", "cy@example.org"}})}},
      {"other scripts", {entry("Счёт 東京", {{"Ναι", "n@example.org"}, {"Bob", "bob@example.org"}})}},
      {"bytes that are not UTF-8", {entry("caf\xE9", {}), entry("ok", {})}},
  };
  for (const auto& c : cases) {
    Index index = head;
    index.messages = c.messages;
    // Nothing here derives count from the list, so it is set to agree with the messages that are
    // written.
    index.count = c.messages.size();
    // The dump indents by two spaces, keeps non-ASCII text as UTF-8 and replaces broken bytes with
    // U+FFFD instead of throwing. The lone E9 byte after "caf" must therefore come out as that
    // replacement character on both sides.
    EXPECT_EQ(index_to_pretty_json(index),
              serialize_index(index).dump(2, ' ', false, json::Value::error_handler_t::replace))
        << c.label;
    auto back = deserialize_index(index_to_pretty_json(index));
    ASSERT_TRUE(back.ok()) << c.label << ": " << back.error();
    // Just the number of messages is compared: the subject with the broken byte comes back holding
    // a replacement character, so it would not equal what went in.
    EXPECT_EQ(back->messages.size(), c.messages.size()) << c.label;
  }
}

// An index.json as written before reads as the same index, and the index
// writes as the same bytes.
TEST(ArchiveIndexJson, WrittenIndexReadsAndWritesTheSame) {
  Index index;
  index.app = "tovra-email-archive";
  index.format = 1;
  index.created_at = -1;
  index.created_iso = "";
  index.account = "Wörk";
  index.account_email = "me@example.org";
  index.folder = "Archive/2023";
  index.year = -4;
  index.count = 2;
  // The largest unsigned 64-bit value, 2^64 - 1; passing it through a signed integer or a double
  // would change it.
  index.total_bytes = 18446744073709551615u;
  // The second entry is default built, so its lines in the text below fix how unset fields are
  // written: empty strings, zeros, false and an empty list.
  index.messages = {entry("Invoice \"7\"", {{"Bob", "bob@example.org"}, {"", "cy@example.org"}}), ArchiveEntry{}};
  index.messages[1].file = "messages/00002.eml";
  // The last line has no newline: the text must end at the closing brace.
  constexpr std::string_view kWritten =
      R"json({)json" "\n"
      R"json(  "app": "tovra-email-archive",)json" "\n"
      R"json(  "format": 1,)json" "\n"
      R"json(  "created_at": -1,)json" "\n"
      R"json(  "created_iso": "",)json" "\n"
      R"json(  "account": "Wörk",)json" "\n"
      R"json(  "account_email": "me@example.org",)json" "\n"
      R"json(  "folder": "Archive/2023",)json" "\n"
      R"json(  "year": -4,)json" "\n"
      R"json(  "count": 2,)json" "\n"
      R"json(  "total_bytes": 18446744073709551615,)json" "\n"
      R"json(  "messages": [)json" "\n"
      R"json(    {)json" "\n"
      R"json(      "file": "messages/00001-2023-01-04-x.eml",)json" "\n"
      R"json(      "message_id": "1@example.org",)json" "\n"
      R"json(      "subject": "Invoice \"7\"",)json" "\n"
      R"json(      "from": {)json" "\n"
      R"json(        "name": "Ann \"A\" Example",)json" "\n"
      R"json(        "address": "ann@example.org")json" "\n"
      R"json(      },)json" "\n"
      R"json(      "to": [)json" "\n"
      R"json(        {)json" "\n"
      R"json(          "name": "Bob",)json" "\n"
      R"json(          "address": "bob@example.org")json" "\n"
      R"json(        },)json" "\n"
      R"json(        {)json" "\n"
      R"json(          "name": "",)json" "\n"
      R"json(          "address": "cy@example.org")json" "\n"
      R"json(        })json" "\n"
      R"json(      ],)json" "\n"
      R"json(      "date": 1672833600,)json" "\n"
      R"json(      "date_iso": "2023-01-04T12:00:00Z",)json" "\n"
      R"json(      "size": 1234,)json" "\n"
      R"json(      "has_attachments": true,)json" "\n"
      R"json(      "original_uid": 7)json" "\n"
      R"json(    },)json" "\n"
      R"json(    {)json" "\n"
      R"json(      "file": "messages/00002.eml",)json" "\n"
      R"json(      "message_id": "",)json" "\n"
      R"json(      "subject": "",)json" "\n"
      R"json(      "from": {)json" "\n"
      R"json(        "name": "",)json" "\n"
      R"json(        "address": "")json" "\n"
      R"json(      },)json" "\n"
      R"json(      "to": [],)json" "\n"
      R"json(      "date": 0,)json" "\n"
      R"json(      "date_iso": "",)json" "\n"
      R"json(      "size": 0,)json" "\n"
      R"json(      "has_attachments": false,)json" "\n"
      R"json(      "original_uid": 0)json" "\n"
      R"json(    })json" "\n"
      R"json(  ])json" "\n"
      R"json(})json";
  auto read = deserialize_index(kWritten);
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read.value(), index);
  EXPECT_EQ(index_to_pretty_json(index), kWritten);
  // With the whitespace gone from both sides, this compares the tree itself with the parsed
  // sample, not just the pretty text.
  EXPECT_EQ(json::compact(serialize_index(index)), json::compact(*json::parse_strict(kWritten)));
}

}  // namespace
}  // namespace tovra
