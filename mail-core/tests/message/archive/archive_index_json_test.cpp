#include "message/archive/archive_index_json.hpp"

#include <gtest/gtest.h>

namespace tovra {
namespace {

ArchiveEntry entry(std::string subject, std::vector<MessageContact> to) {
  ArchiveEntry e;
  e.file = "messages/00001-2023-01-04-x.eml";
  e.message_id = "1@example.org";
  e.subject = std::move(subject);
  e.from = {"Ann \"A\" Example", "ann@example.org"};
  e.to = std::move(to);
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
    index.count = c.messages.size();
    EXPECT_EQ(index_to_pretty_json(index),
              serialize_index(index).dump(2, ' ', false, json::Value::error_handler_t::replace))
        << c.label;
    auto back = deserialize_index(index_to_pretty_json(index));
    ASSERT_TRUE(back.ok()) << c.label << ": " << back.error();
    EXPECT_EQ(back->messages.size(), c.messages.size()) << c.label;
  }
}

}  // namespace
}  // namespace tovra
