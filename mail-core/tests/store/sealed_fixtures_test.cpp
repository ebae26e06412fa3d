// The sealed format is fixed byte for byte: files sealed by an earlier build
// (with another cipher library) open, sealing again with their nonce gives
// their very bytes, and what this build seals opens in OpenSSL's own
// AES-256-GCM, an independent reader of the format.
//
// The fixtures in store/sealed were sealed under the key of bytes 0, 1, …, 31:
// accounts.json as the store wrote it for one account with a password (the
// envelope, and the account's credentials sealed inside it), the empty text
// and long_text() below, each alone.
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "common/base64.hpp"
#include "store/account_store.hpp"
#include "store/config_file.hpp"
#include "store/seal.hpp"
#include "store/sealing_key.hpp"
#include "support/temp_dir.hpp"

namespace tovra {
namespace {

namespace fs = std::filesystem;
using testing::read_file;

const fs::path kFixtures = TOVRA_SEALED_FIXTURES;

SealingKey fixture_key() {
  SealingKey key;
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<unsigned char>(i);
  return key;
}

// 22,890 bytes of two- and three-byte UTF-8 over many cipher blocks, the last
// one partial.
std::string long_text() {
  std::string out;
  for (int i = 0; i < 500; ++i) {
    out += "message " + std::to_string(i) + ": Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln \xE2\x80\x94 \xE6\x9D\xB1\xE4\xBA\xAC \xE2\x9C\x89\n";
  }
  return out;
}

// OpenSSL's AES-256-GCM over the same layout: nonce (12), ciphertext, tag (16).
std::optional<std::string> openssl_unseal(const SealingKey& key, std::string_view sealed_text) {
  auto decoded = base64_decode(sealed_text);
  if (!decoded || decoded->size() < 28) return std::nullopt;
  const auto* bytes = reinterpret_cast<const unsigned char*>(decoded->data());
  const int length = static_cast<int>(decoded->size()) - 28;
  std::string plain(static_cast<std::size_t>(length), '\0');
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  unsigned char tag[16];
  std::copy(bytes + 12 + length, bytes + 28 + length, tag);
  int written = 0, last = 0;
  const bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), bytes) == 1 &&
                  EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &written,
                                    bytes + 12, length) == 1 &&
                  EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, 16, tag) == 1 &&
                  EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()) + written,
                                      &last) == 1;
  if (!ok) return std::nullopt;
  return plain;
}

SealNonce nonce_of(std::string_view sealed_text) {
  const std::string bytes = *base64_decode(sealed_text);
  SealNonce nonce;
  std::copy(bytes.begin(), bytes.begin() + nonce.size(), nonce.begin());
  return nonce;
}

// Every sealed text the fixtures hold, with what it must open to (nullopt:
// only that it opens).
struct SealedFixture {
  std::string name;
  std::string sealed_text;
  std::optional<std::string> plaintext;
};

std::vector<SealedFixture> sealed_fixtures() {
  std::vector<SealedFixture> out{
      {"empty text", read_file(kFixtures / "empty.sealed"), ""},
      {"long text", read_file(kFixtures / "long.sealed"), long_text()},
  };
  auto envelope = deserialize_sealed(read_file(kFixtures / "accounts.json"));
  EXPECT_TRUE(envelope.ok());
  if (!envelope) return out;
  out.push_back({"accounts.json's envelope", envelope->enc, std::nullopt});
  auto record = unseal_with_key(fixture_key(), envelope->enc);
  EXPECT_TRUE(record.ok()) << record.error();
  if (!record) return out;
  auto config = parse_config_bytes(*record);
  EXPECT_TRUE(config.ok() && config->accounts.size() == 1);
  if (config && config->accounts.size() == 1) {
    out.push_back({"an account's credentials", config->accounts[0].enc, std::nullopt});
  }
  return out;
}

TEST(SealedFixtures, OpenAndSealAgainToTheirVeryBytes) {
  const SealingKey key = fixture_key();
  for (const SealedFixture& fixture : sealed_fixtures()) {
    SCOPED_TRACE(fixture.name);
    auto opened = unseal_with_key(key, fixture.sealed_text);
    ASSERT_TRUE(opened.ok()) << opened.error();
    if (fixture.plaintext) {
      EXPECT_EQ(*opened, *fixture.plaintext);
    }
    EXPECT_EQ(openssl_unseal(key, fixture.sealed_text), *opened) << "the independent reader agrees";

    auto again = seal_with_nonce(key, nonce_of(fixture.sealed_text), *opened);
    ASSERT_TRUE(again.ok()) << again.error();
    EXPECT_EQ(*again, fixture.sealed_text);
  }
}

TEST(SealedFixtures, ASettingsFileOfAnEarlierBuildLoadsWithItsCredentials) {
  testing::IsolatedHome home;
  auto key_path = sealing_key_path();
  ASSERT_TRUE(key_path.ok());
  const SealingKey key = fixture_key();
  testing::write_file(*key_path, std::string(key.begin(), key.end()));
  fs::permissions(*key_path, fs::perms::owner_read | fs::perms::owner_write);
  testing::write_file(home.config_dir() / "accounts.json", read_file(kFixtures / "accounts.json"));

  auto accounts = load_accounts_or_problem(home.config_dir());
  ASSERT_TRUE(accounts.ok()) << accounts.error();
  ASSERT_EQ(accounts->size(), 1u);
  EXPECT_EQ((*accounts)[0].id, "fixture-account");
  EXPECT_EQ((*accounts)[0].email, "fixture@example.test");
  EXPECT_EQ((*accounts)[0].incoming.host, "imap.example.test");

  auto secrets = load_account_secrets(home.config_dir(), "fixture-account");
  ASSERT_TRUE(secrets.ok()) << secrets.error();
  EXPECT_EQ(*secrets, Secrets(PasswordSecrets{"incoming secret \xE2\x9C\x93", "outgoing secret"}));
}

TEST(SealedFixtures, WhatThisBuildSealsOpensInOpenSSL) {
  const SealingKey key = fixture_key();
  const std::string plaintexts[] = {"", "{\"version\":1,\"settings\":{},\"accounts\":[]}", long_text()};
  for (const std::string& plaintext : plaintexts) {
    auto sealed = seal_with_key(key, plaintext);
    ASSERT_TRUE(sealed.ok()) << sealed.error();
    EXPECT_EQ(openssl_unseal(key, *sealed), plaintext) << plaintext.size() << " bytes";
    SealingKey other = key;
    other[31] ^= 1;
    EXPECT_EQ(openssl_unseal(other, *sealed), std::nullopt) << "the tag binds the key";
  }
}

}  // namespace
}  // namespace tovra
