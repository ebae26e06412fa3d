/*
 * Checks the envelope's two compact forms: its JSON text and its packed flag number. The JSON test
 * fills an envelope from a shared helper and compares the full text, so a renamed, moved or
 * missing key fails. The flag test sends each flag through packing and unpacking alone.
 */
#include "message/envelope_json.hpp"

#include <gtest/gtest.h>

#include <utility>

#include "common/json.hpp"
#include "message/envelope.hpp"

namespace tovra {
namespace {

Envelope summary(std::uint32_t uid, std::int64_t date) {
  Envelope e;
  e.account_id = "acct_1";
  e.folder = "INBOX";
  e.uid = uid;
  e.message_id = "m" + std::to_string(uid) + "@example.com";
  e.subject = "Subject";
  e.from = {"Ann Lee", "ann@example.com"};
  e.to = {{"Bo", "bo@example.com"}, {"", "cy@example.com"}};
  e.date = date;
  e.size = 1234;
  e.thread_id = "t@example.com";
  return e;
}

// Only two flags are raised, so each boolean's place in the text also shows that it came from its
// own field.
TEST(EnvelopeJson, KeysInRecordOrder) {
  Envelope e = summary(42, 1700000000);
  e.flagged = e.has_attachments = true;
  e.preview = "Hi";
  EXPECT_EQ(json::compact(serialize_envelope(e)),
            R"({"account_id":"acct_1","folder":"INBOX","uid":42,"message_id":"m42@example.com",)"
            R"("subject":"Subject","from":{"name":"Ann Lee","address":"ann@example.com"},)"
            R"("to":[{"name":"Bo","address":"bo@example.com"},{"name":"","address":"cy@example.com"}],"to_more":0,)"
            R"("date":1700000000,"size":1234,"seen":false,"flagged":true,"answered":false,"draft":false,)"
            R"("deleted":false,"has_attachments":true,"preview":"Hi","thread_id":"t@example.com","bulk":false})");
  EXPECT_EQ(json::compact(serialize_envelopes({})), "[]");
}

TEST(EnvelopeFlags, PackAndUnpack) {
  const std::pair<bool Envelope::*, std::uint32_t> bits[] = {
      {&Envelope::seen, 1},      {&Envelope::flagged, 2},          {&Envelope::answered, 4}, {&Envelope::draft, 8},
      {&Envelope::deleted, 16}, {&Envelope::has_attachments, 32}, {&Envelope::bulk, 64},
  };
  for (const auto& [member, bit] : bits) {
    Envelope e;
    e.*member = true;
    EXPECT_EQ(pack_flags(e), bit);
    Envelope back;
    // The seven bits above add up to 127, so 128 belongs to no flag. Unpacking must ignore it, and
    // the whole-envelope comparison shows that no other field changed.
    unpack_flags(bit | 128, back);
    EXPECT_EQ(back, e) << bit;
  }
}

}  // namespace
}  // namespace tovra
