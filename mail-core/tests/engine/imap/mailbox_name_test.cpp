// Mailbox names in IMAP's modified UTF-7: decoded for people, encoded back for
// the server, and shown as sent when they are not that form at all.

#include "engine/imap/mailbox_name.hpp"

#include <gtest/gtest.h>

namespace tovra::imap {
namespace {

// The test encodes `decoded` back and expects `raw`, so an accepted row must spell `raw` exactly
// as the encoder would write it, not merely in a form that decodes.
struct DecodeCase {
  const char* name;
  std::string raw;
  std::string decoded;  // empty with `refused`
  bool refused = false;
};

class MailboxNames : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(MailboxNames, DecodeOrRefuse) {
  const DecodeCase& c = GetParam();
  Result<std::string> decoded = decode_mailbox_name(c.raw);
  if (c.refused) {
    // GoogleTest evaluates the streamed message only when the expectation fails, so the result is
    // dereferenced only when it does hold a value.
    EXPECT_FALSE(decoded.ok()) << *decoded;
    EXPECT_EQ(mailbox_display_name(c.raw), c.raw) << "a name that does not decode is shown as it came";
    return;
  }
  ASSERT_TRUE(decoded.ok()) << decoded.error();
  EXPECT_EQ(*decoded, c.decoded);
  EXPECT_EQ(mailbox_display_name(c.raw), c.decoded);
  EXPECT_EQ(encode_mailbox_name(c.decoded), c.raw) << "the server's form comes back from the decoded one";
}

// A run packs 16-bit units into six-bit symbols. APw is 000000 001111 110000, which gives 00FC and
// two zero bits of padding; APx leaves 01 over and is refused, and AP has only 12 bits. The
// expected strings are split before letters such as the e after \x9F, because a hex escape would
// take that e as another digit.
INSTANTIATE_TEST_SUITE_P(
    Table, MailboxNames,
    ::testing::Values(
        DecodeCase{"plain_ascii", "INBOX/Work", "INBOX/Work"},
        DecodeCase{"empty", "", ""},
        DecodeCase{"german", "Entw&APw-rfe", "Entw\xC3\xBC" "rfe"},
        DecodeCase{"two_letters_in_one_run", "Gr&APwA3w-e", "Gr\xC3\xBC\xC3\x9F" "e"},
        DecodeCase{"japanese", "&ZeVnLIqe-", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"},
        DecodeCase{"surrogate_pair", "Party &2D3eAA-", "Party \xF0\x9F\x98\x80"},
        DecodeCase{"ampersand", "Tom &- Jerry", "Tom & Jerry"},
        DecodeCase{"slash_in_base64_is_a_comma", "&,,0-", "\xEF\xBF\xBD"},
        DecodeCase{"parts_decoded_on_both_sides", "Archiv/Entw&APw-rfe/&ZeVnLIqe-",
                   "Archiv/Entw\xC3\xBC" "rfe/\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"},
        DecodeCase{"run_not_ended", "Entw&APw", "", true},
        DecodeCase{"symbol_outside_the_alphabet", "&AP*-", "", true},
        DecodeCase{"standard_base64_slash", "&AP/-", "", true},
        DecodeCase{"too_few_bits_for_a_character", "&AP-", "", true},
        DecodeCase{"stray_bits_after_the_last_character", "&APx-", "", true},
        DecodeCase{"lone_high_surrogate", "&2D0-", "", true},
        DecodeCase{"lone_low_surrogate", "&3gA-", "", true},
        DecodeCase{"encoded_ascii_letter", "&AGE-", "", true},
        DecodeCase{"encoded_control_character", "&ABs-", "", true},
        DecodeCase{"raw_utf8_from_a_server_that_sends_it", "Caf\xC3\xA9", "", true},
        DecodeCase{"raw_control_character", "a\x1b[2J", "", true}),
    [](const auto& row) { return std::string(row.param.name); });

// This stays out of the table because it cannot make the round trip: the encoder puts neighbouring
// letters into one run, as the Gr&APwA3w-e row shows.
TEST(MailboxNames, AdjacentRunsAreReadAsOne) {
  EXPECT_EQ(decode_mailbox_name("&AOQ-&AMQ-").value(), "\xC3\xA4\xC3\x84");
}

TEST(MailboxNames, EncodingWhatPeopleType) {
  const std::pair<std::string, std::string> cases[] = {
      {"AT&T", "AT&-T"},
      {"Caf\xC3\xA9", "Caf&AOk-"},
      {"\xFF", "&,,0-"},  // not UTF-8: read as U+FFFD
      {"a\tb", "a&AAk-b"},
  };
  // Only the encoding direction is checked, since some inputs do not come back: \xFF is encoded as
  // U+FFFD, and decoding that yields the three bytes of U+FFFD.
  for (const auto& [text, encoded] : cases) EXPECT_EQ(encode_mailbox_name(text), encoded) << text;
}

}  // namespace
}  // namespace tovra::imap
