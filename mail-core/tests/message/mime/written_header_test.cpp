/*
 * Checks how header values are written for outgoing mail: address lists by written_address_value,
 * free text by written_text_value. Both take the field name and return what follows its colon,
 * leading blank included. The tables compare whole strings, so quoting, encoding and folding are
 * all fixed here.
 */
#include "message/mime/written_header.hpp"

#include <gtest/gtest.h>

namespace tovra::mime {
namespace {

// A comma in a name calls for quotes, and quotes or backslashes inside get a backslash. A name
// that already looks like an encoded word is encoded again, or readers would decode it. An entry
// with neither name nor address vanishes along with its comma.
TEST(WrittenHeader, AddressesAsReadersExpectThem) {
  const std::pair<std::vector<MessageContact>, std::string> cases[] = {
      {{{"Bob Builder", "bob@example.test"}, {"", "carol@example.test"}},
       " Bob Builder <bob@example.test>, carol@example.test"},
      {{{"Doe, John", "john@example.test"}}, " \"Doe, John\" <john@example.test>"},
      {{{"Say \"hi\" \\o/", "s@example.test"}}, " \"Say \\\"hi\\\" \\\\o/\" <s@example.test>"},
      {{{"=?utf-8?q?x?=", "q@example.test"}}, " =?UTF-8?B?PT91dGYtOD9xP3g/PQ==?= <q@example.test>"},
      {{{"", ""}, {"", "a@example.test"}}, " a@example.test"},
      // Entries that do not fit move to the next line, each with its comma.
      {{{"Ann Archer", "ann.archer@example.test"}, {"Bob Builder", "bob.builder@example.test"},
        {"Carol", "carol@example.test"}},
       " Ann Archer <ann.archer@example.test>, Bob Builder\n <bob.builder@example.test>, Carol <carol@example.test>"},
  };
  // In the folding case "To:" and the first line make 53 characters; the next piece would bring
  // that to 81, past the 78 that the mail format recommends.
  for (const auto& [contacts, written] : cases) EXPECT_EQ(written_address_value("To", contacts), written);
}

TEST(WrittenHeader, TextPlainWhenItCanBeEncodedWhenNot) {
  EXPECT_EQ(written_text_value("Subject", ""), " ");
  EXPECT_EQ(written_text_value("Subject", "Lunch on Friday?"), " Lunch on Friday?");
  EXPECT_EQ(written_text_value("Subject", "Grüße"), " =?UTF-8?B?R3LDvMOfZQ==?=");
  // Two blanks in a row are kept by encoding.
  EXPECT_EQ(written_text_value("Subject", "a  b"), " =?UTF-8?B?YSAgYg==?=");
  // Encoding hides the line break, which written plainly would end the header field.
  EXPECT_EQ(written_text_value("Subject", "line\nbreak"), " =?UTF-8?B?bGluZQpicmVhaw==?=");
}

}  // namespace
}  // namespace tovra::mime
