/*
 * Pins how a contact, a name with an address, becomes display text and JSON and is read back. The
 * writing tests compare whole strings, and the list writer is held against the general JSON value
 * printed compactly, so the two paths can't drift apart. The readers give either a value or an
 * error sentence, so a test checks ok() before it takes one or the other. Refusals are compared
 * word for word, which makes their wording part of the contract.
 */
#include "message/contact.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "message/contact_json.hpp"

namespace tovra {
namespace {

struct DisplayCase {
  const char* label;
  MessageContact contact;
  const char* expected;
};

TEST(MessageContact, DisplayText) {
  const DisplayCase cases[] = {
      {"name-trimmed", {"  Ann Lee \t", "ann@example.com"}, "Ann Lee <ann@example.com>"},
      {"empty-name", {"", "ann@example.com"}, "ann@example.com"},
      {"blank-name", {" \t ", "ann@example.com"}, "ann@example.com"},
      {"no-break-space-name", {"\xC2\xA0", "ann@example.com"}, "ann@example.com"},
      {"address-kept-as-is", {"Ann", " ann@example.com"}, "Ann < ann@example.com>"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(contact_display_text(c.contact), c.expected) << c.label;
  }
}

TEST(MessageContact, CompactJsonHasNameThenAddress) {
  MessageContact contact{"Ann \"A\" Lee", "ann@example.com"};
  EXPECT_EQ(json::compact(serialize_message_contact(contact)),
            R"({"name":"Ann \"A\" Lee","address":"ann@example.com"})");
  EXPECT_EQ(json::compact(serialize_message_contacts({contact, {"", "b@example.com"}})),
            R"([{"name":"Ann \"A\" Lee","address":"ann@example.com"},{"name":"","address":"b@example.com"}])");
}

// The list written straight to text is the library's compact text, byte for
// byte, whatever the names and addresses hold.
TEST(MessageContact, ListTextIsTheCompactValue) {
  // The later rows hold the bytes where two writers could part ways: control characters, 0x7F,
  // UTF-8 of two to four bytes, and broken UTF-8 such as a lone FF, a sequence cut after two of
  // its three bytes, and ED A0 80, an encoded surrogate.
  const std::vector<std::vector<MessageContact>> lists = {
      {},
      {{"", ""}},
      {{"Ann \"A\" Lee", "ann@example.com"}, {"", "b@example.com"}},
      {{"back\\slash \t\r\n\b\f \x01\x1f\x7f", "c@example.com"}},
      {{"Zo\xC3\xAB \xE6\x97\xA5 \xF0\x9F\x8E\x89", "z@example.com"}},
      {{"broken \xFF \xC3( \xE2\x82", "\xED\xA0\x80@example.com"}, {"caf\xE9", "d@example.com"}},
  };
  for (const auto& list : lists) {
    EXPECT_EQ(compact_message_contacts(list), json::compact(serialize_message_contacts(list)));
  }
}

TEST(MessageContact, CompactAndPrettyFormsReadBack) {
  const MessageContact contact{"Zoë Ünal", "zoe@example.com"};
  const json::Value value = serialize_message_contact(contact);
  for (const std::string& text : {json::compact(value), value.dump(2)}) {
    auto read = deserialize_message_contact(text);
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(*read, contact) << text;
  }
  EXPECT_NE(value.dump(2).find("\n  \"name\": \"Zoë Ünal\",\n  \"address\""), std::string::npos);
}

struct ReadCase {
  const char* label;
  const char* text;
  MessageContact expected;
};

TEST(MessageContact, AcceptedForms) {
  const ReadCase cases[] = {
      {"object", R"({"name":"Ann","address":"a@x.org"})", {"Ann", "a@x.org"}},
      {"keys-in-any-order", R"({"address":"a@x.org","name":"Ann"})", {"Ann", "a@x.org"}},
      {"name-missing", R"({"address":"a@x.org"})", {"", "a@x.org"}},
      {"unknown-key-skipped", R"({"address":"a@x.org","email":"other","name":"Ann"})", {"Ann", "a@x.org"}},
      {"pair", R"(["Ann","a@x.org"])", {"Ann", "a@x.org"}},
  };
  for (const auto& c : cases) {
    auto read = deserialize_message_contact(c.text);
    ASSERT_TRUE(read.ok()) << c.label << ": " << read.error();
    EXPECT_EQ(*read, c.expected) << c.label;
  }
}

struct RefusedCase {
  const char* label;
  const char* text;
  const char* error;
};

TEST(MessageContact, RefusedForms) {
  // A wrong type inside the contact is reported with its place, such as "at name" or "at [1]".
  // Missing or repeated fields and wrong lengths concern the contact as a whole, which is the root
  // here, so no place follows.
  const RefusedCase cases[] = {
      {"address-missing", R"({"name":"Ann"})", "missing field `address`"},
      {"not-an-object", "5", "invalid type: integer `5`, expected struct Contact"},
      {"text", R"("a@x.org")", "invalid type: string \"a@x.org\", expected struct Contact"},
      {"null-name", R"({"name":null,"address":"a@x.org"})", "invalid type: null, expected a string at name"},
      {"number-address", R"({"address":7})", "invalid type: integer `7`, expected a string at address"},
      {"repeated-key", R"({"address":"a@x.org","address":"b@x.org"})", "duplicate field `address`"},
      {"short-pair", R"(["a@x.org"])", "invalid length 1, expected struct Contact with 2 elements"},
      {"long-pair", R"(["Ann","a@x.org","x"])", "invalid length 3, expected fewer elements in array"},
      {"pair-of-wrong-type", R"(["Ann",1])", "invalid type: integer `1`, expected a string at [1]"},
  };
  for (const auto& c : cases) {
    auto read = deserialize_message_contact(c.text);
    ASSERT_FALSE(read.ok()) << c.label;
    EXPECT_EQ(read.error(), c.error) << c.label;
  }
}

TEST(MessageContact, ListReaderKeepsOrderAndNamesTheBadElement) {
  auto read = deserialize_message_contacts(R"([{"name":"A","address":"a@x"},["B","b@x"],{"address":"c@x"}])");
  ASSERT_TRUE(read.ok()) << read.error();
  const std::vector<MessageContact> expected = {{"A", "a@x"}, {"B", "b@x"}, {"", "c@x"}};
  EXPECT_EQ(*read, expected);

  auto bad = deserialize_message_contacts(R"([{"address":"a@x"},{"name":"B"}])");
  ASSERT_FALSE(bad.ok());
  // The place is the index in the list, counted from zero: the first element is good, so the
  // second is [1].
  EXPECT_EQ(bad.error(), "missing field `address` at [1]");

  auto not_list = deserialize_message_contacts(R"({"address":"a@x"})");
  ASSERT_FALSE(not_list.ok());
  EXPECT_EQ(not_list.error(), "invalid type: an object, expected a list");
}

}  // namespace
}  // namespace tovra
