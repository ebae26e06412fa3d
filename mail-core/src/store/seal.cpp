/*
 * Turns plaintext into Base64 text of nonce, ciphertext and tag, and back, and wraps such text in
 * a small JSON envelope. seal and unseal load the installation's key and pass it to the _with_key
 * forms, which do the work without touching the key file. Sealing ends in seal_with_nonce;
 * unsealing undoes the same byte layout, and hands out plaintext only after the tag has matched
 * and the text has passed the UTF-8 check.
 */
#include "store/seal.hpp"

#include <nettle/gcm.h>
#include <nettle/memops.h>

#include <algorithm>
#include <cstdint>

#include "common/base64.hpp"
#include "common/json_fields.hpp"
#include "common/random_bytes.hpp"
#include "common/utf8.hpp"
#include "store/replace_file.hpp"

namespace tovra::json {
template <> struct Fields<Sealed> {
  static constexpr auto fields = std::tuple{
      required("app", &Sealed::app),
      required("version", &Sealed::version),
      required("enc", &Sealed::enc),
  };
};
}  // namespace tovra::json

namespace tovra {
namespace {

constexpr std::size_t kTagSize = GCM_DIGEST_SIZE;
// AES-GCM's own limit on one message under one nonce.
constexpr std::uint64_t kMaxPlaintext = (std::uint64_t{1} << 36) - 32;

static_assert(kSealNonceSize == GCM_IV_SIZE, "a 96-bit nonce, used as GCM's counter block directly");

// The cipher, keyed and set to the nonce; built anew for every call.
gcm_aes256_ctx sealing_cipher(const SealingKey& key, const std::uint8_t* nonce) {
  // Key first, then nonce: setting the nonce uses the hash subkey that setting the key derives.
  // The context also gathers the tag as data passes through, so it serves one message only.
  gcm_aes256_ctx cipher;
  gcm_aes256_set_key(&cipher, key.data());
  gcm_aes256_set_iv(&cipher, kSealNonceSize, nonce);
  return cipher;
}

}  // namespace

Result<std::string> seal_with_nonce(const SealingKey& key, const SealNonce& nonce, std::string_view plaintext) {
  if (plaintext.size() > kMaxPlaintext) return fail("encrypt failed: the plaintext is too long");
  // Layout: 12 bytes of nonce, the ciphertext, as long as the plaintext, then 16 bytes of tag. A
  // plaintext of 5 bytes gives 12 + 5 + 16 = 33 bytes, which is 44 Base64 characters.
  std::string out(kSealNonceSize + plaintext.size() + kTagSize, '\0');
  auto* bytes = reinterpret_cast<std::uint8_t*>(out.data());
  std::copy(nonce.begin(), nonce.end(), bytes);
  gcm_aes256_ctx cipher = sealing_cipher(key, nonce.data());
  gcm_aes256_encrypt(&cipher, plaintext.size(), bytes + kSealNonceSize,
                     reinterpret_cast<const std::uint8_t*>(plaintext.data()));
  // The digest covers what has been encrypted so far, so it must come after the encryption.
  gcm_aes256_digest(&cipher, kTagSize, bytes + kSealNonceSize + plaintext.size());
  return base64_encode(out);
}

Result<std::string> seal_with_key(const SealingKey& key, std::string_view plaintext) {
  SealNonce nonce;
  if (Status drawn = fill_random(nonce); !drawn) return fail_again(drawn, "encrypt failed: " + drawn.error());
  return seal_with_nonce(key, nonce, plaintext);
}

Result<std::string> unseal_with_key(const SealingKey& key, std::string_view sealed_text) {
  auto decoded = base64_decode(sealed_text);
  if (!decoded) return decoded;
  const std::string& data = *decoded;
  if (data.size() < kSealNonceSize) return fail("ciphertext too short");
  const Error wrong_key = fail(std::string(kWrongKeyText));
  // From 12 to 27 bytes there is a nonce but no room for a whole tag, and the subtraction below
  // would wrap around. Exactly 28 bytes is valid and stands for an empty plaintext.
  if (data.size() < kSealNonceSize + kTagSize) return wrong_key;

  const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data());
  const std::size_t cipher_len = data.size() - kSealNonceSize - kTagSize;
  std::string plain(cipher_len, '\0');
  gcm_aes256_ctx cipher = sealing_cipher(key, bytes);
  // Decrypts before the tag is known to be right, since Nettle computes the tag during this pass;
  // until the comparison below, plain must not leave this function.
  gcm_aes256_decrypt(&cipher, cipher_len, reinterpret_cast<std::uint8_t*>(plain.data()), bytes + kSealNonceSize);
  std::uint8_t tag[kTagSize];
  gcm_aes256_digest(&cipher, kTagSize, tag);
  // Compared in constant time, so the time taken tells nothing of the tag.
  if (!memeql_sec(tag, bytes + kSealNonceSize + cipher_len, kTagSize)) return wrong_key;
  if (auto utf8 = check_utf8(plain); !utf8) return std::move(utf8).take_error();
  return plain;
}

Result<std::string> seal(std::string_view plaintext) {
  auto key = load_sealing_key();
  if (!key) return fail_again(key, "encrypt failed: " + key.error());
  return seal_with_key(*key, plaintext);
}

Result<std::string> unseal(std::string_view sealed_text) {
  auto key = load_sealing_key();
  if (!key) return std::move(key).take_error();
  return unseal_with_key(*key, sealed_text);
}

std::string serialize_sealed(const Sealed& envelope) { return json::pretty(json::write_record(envelope)); }

Result<Sealed> deserialize_sealed(std::string_view bytes) {
  return json::read_document<Sealed>(
      bytes, [](const json::Value& root) { return json::read_record<Sealed>(json::ObjectReader(root, "")); });
}

Result<std::string> sealed_file_bytes(std::string_view label, std::string_view record_json) {
  // Only the record is sealed. The label and version stay readable in the envelope and are not
  // covered by the tag.
  auto sealed = seal(record_json);
  if (!sealed) return std::move(sealed).take_error();
  return serialize_sealed(Sealed{std::string(label), 1, std::move(sealed).value()});
}

}  // namespace tovra
