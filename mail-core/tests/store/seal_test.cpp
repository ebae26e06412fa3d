/*
 * Exercises the two layers of sealed storage: text encrypted under a key and carried as Base64,
 * and the small JSON envelope around it. Most tests seal with a fixed key and then unseal intact,
 * altered or wrongly keyed text, checking the exact error for each stage from Base64 decoding
 * through decryption to the UTF-8 check. The envelope tests need no key, since they only write and
 * read its three fields.
 */
#include "store/seal.hpp"

#include <gtest/gtest.h>

#include "common/base64.hpp"
#include "support/temp_dir.hpp"

namespace tovra {
namespace {

// Repeats one byte through the whole key, which makes keys reproducible and lets a different fill
// stand for a wrong key.
SealingKey key_of(unsigned char fill) {
  SealingKey key;
  key.fill(fill);
  return key;
}

// Encodes raw bytes as the sealed text an attacker or a damaged disk could leave.
std::string sealed_text_of_length(std::size_t n) { return base64_encode(std::string(n, '\x5a')); }

TEST(Seal, RoundTripAndFreshNonces) {
  const SealingKey key = key_of(7);
  const std::string record = R"({"version":1,"settings":{},"accounts":[]})";
  auto first = seal_with_key(key, record);
  auto second = seal_with_key(key, record);
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_NE(*first, *second) << "each sealing draws a new nonce";
  for (const auto& sealed : {*first, *second}) {
    auto opened = unseal_with_key(key, sealed);
    ASSERT_TRUE(opened.ok()) << opened.error();
    EXPECT_EQ(*opened, record);
  }
  // nonce + ciphertext + tag
  EXPECT_EQ(base64_decode(*first)->size(), 12 + record.size() + 16);
}

TEST(Seal, EmptyPlaintextIsNonceAndTagOnly) {
  const SealingKey key = key_of(1);
  auto sealed = seal_with_key(key, "");
  ASSERT_TRUE(sealed.ok());
  EXPECT_EQ(sealed->size(), 40u);  // Base64 of 28 bytes
  auto opened = unseal_with_key(key, *sealed);
  ASSERT_TRUE(opened.ok()) << opened.error();
  EXPECT_EQ(*opened, "");
}

TEST(Seal, UnsealRefusesEverythingButAnIntactSealedText) {
  const SealingKey key = key_of(3);
  // The six bytes of "secret" seal to 12 + 6 + 16 = 34 bytes, one more than a multiple of three.
  // The Base64 is therefore 48 characters ending in "==", which the padding cases below depend on.
  const std::string good = *seal_with_key(key, "secret");
  std::string flipped_bytes = *base64_decode(good);
  flipped_bytes[20] ^= 0x01;
  std::string flipped_tag = *base64_decode(good);
  flipped_tag.back() ^= 0x80;
  std::string flipped_nonce = *base64_decode(good);
  flipped_nonce[0] ^= 0x01;
  std::string unpadded = good;
  while (unpadded.ends_with("=")) unpadded.pop_back();
  // Puts a newline, symbol 10, at offset 8; the decoder reports it instead of skipping whitespace.
  const std::string broken = good.substr(0, 8) + "\n" + good.substr(8);

  struct Case {
    const char* name;
    std::string text;
    std::string error;
  };
  // One message covers a wrong key and altered data, because a failed tag check cannot tell them
  // apart.
  const std::string wrong_key = "could not decrypt (wrong key or corrupt data)";
  // Fewer than 12 bytes cannot hold the nonce and count as too short. From 12 bytes on the failure
  // is reported as a decryption error, even at 27 bytes, one short of nonce plus tag.
  const Case cases[] = {
      {"padding removed", unpadded, "invalid padding"},
      {"line break inserted", broken, "invalid symbol 10, offset 8"},
      // The padding is no longer at the end, so it is the first bad symbol.
      {"trailing space", good + " ", "invalid symbol 61, offset " + std::to_string(good.size() - 2)},
      {"non-zero trailing bits", "AAAAAAAAAAAAAAAAAB==", "invalid last symbol 66, offset 17"},
      {"no bytes", "", "ciphertext too short"},
      {"11 bytes", sealed_text_of_length(11), "ciphertext too short"},
      {"12 bytes", sealed_text_of_length(12), wrong_key},
      {"27 bytes", sealed_text_of_length(27), wrong_key},
      {"flipped ciphertext byte", base64_encode(flipped_bytes), wrong_key},
      {"flipped tag byte", base64_encode(flipped_tag), wrong_key},
      {"flipped nonce byte", base64_encode(flipped_nonce), wrong_key},
  };
  for (const auto& c : cases) {
    auto opened = unseal_with_key(key, c.text);
    ASSERT_FALSE(opened.ok()) << c.name;
    EXPECT_EQ(opened.error(), c.error) << c.name;
  }
  // Unpadded text is a multiple of four only when the data needs no padding.
  ASSERT_NE(unpadded, good);

  auto other = unseal_with_key(key_of(4), good);
  ASSERT_FALSE(other.ok());
  EXPECT_EQ(other.error(), wrong_key);
}

TEST(Seal, PlaintextMustBeUtf8) {
  const SealingKey key = key_of(9);
  // 0xC3 opens a two-byte sequence, but 0x28 cannot continue it. Sealing accepts the bytes, and
  // unsealing reports index 3, just after "ok ".
  auto sealed = seal_with_key(key, "ok \xC3\x28 broken");
  ASSERT_TRUE(sealed.ok());
  auto opened = unseal_with_key(key, *sealed);
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error(), "invalid utf-8 sequence of 1 bytes from index 3");
}

TEST(SealedEnvelope, ExactBytes) {
  Sealed envelope{"tovra-email", 1, "QUJD+/=="};
  EXPECT_EQ(serialize_sealed(envelope),
            "{\n  \"app\": \"tovra-email\",\n  \"version\": 1,\n  \"enc\": \"QUJD+/==\"\n}");
}

TEST(SealedEnvelope, ReaderIgnoresLabelAndVersionButNeedsAllThreeKeys) {
  auto any = deserialize_sealed(R"({"app":"made-up","version":7,"enc":"x","extra":[1,2]})");
  ASSERT_TRUE(any.ok()) << any.error();
  EXPECT_EQ(any->app, "made-up");
  EXPECT_EQ(any->version, 7u);
  EXPECT_EQ(any->enc, "x");

  // Each text lacks a key, repeats one, has a value of the wrong kind or is not an object.
  const char* unreadable[] = {
      R"({"app":"tovra-email","version":1})",
      R"({"app":"tovra-email","enc":"x"})",
      R"({"app":"a","version":1,"enc":"x","enc":"y"})",
      R"({"app":"a","version":-1,"enc":"x"})",
      R"({"app":"a","version":1,"enc":null})",
      R"(["app"])",
  };
  for (const char* text : unreadable) EXPECT_FALSE(deserialize_sealed(text).ok()) << text;
}

}  // namespace
}  // namespace tovra
