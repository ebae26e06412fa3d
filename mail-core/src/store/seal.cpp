#include "store/seal.hpp"

#include <algorithm>
#include <memory>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include "common/json.hpp"
#include "common/utf8.hpp"
#include "common/base64.hpp"
#include "store/replace_file.hpp"

namespace tovra {
namespace {

constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;
// AES-GCM's own limit on one message under one nonce.
constexpr std::uint64_t kMaxPlaintext = (std::uint64_t{1} << 36) - 32;

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

CipherContext sealing_cipher() { return CipherContext(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free); }

// OpenSSL counts bytes in int, so a longer text goes through in pieces.
constexpr std::size_t kMaxUpdate = std::size_t{1} << 30;

using CipherUpdate = int (*)(EVP_CIPHER_CTX*, unsigned char*, int*, const unsigned char*, int);

// Runs update (EVP_EncryptUpdate or EVP_DecryptUpdate) over all of in, writing
// to out; written grows by the bytes produced.
bool update_in_pieces(EVP_CIPHER_CTX* ctx, CipherUpdate update, const unsigned char* in, std::size_t length,
                      unsigned char* out, std::size_t& written) {
  for (std::size_t done = 0; done < length;) {
    const std::size_t piece = std::min(length - done, kMaxUpdate);
    int piece_written = 0;
    if (update(ctx, out + written, &piece_written, in + done, static_cast<int>(piece)) != 1) return false;
    done += piece;
    written += static_cast<std::size_t>(piece_written);
  }
  return true;
}

}  // namespace

Result<std::string> seal_with_key(const SealingKey& key, std::string_view plaintext) {
  if (plaintext.size() > kMaxPlaintext) return fail("encrypt failed: the plaintext is too long");
  unsigned char nonce[kNonceSize];
  if (RAND_bytes(nonce, kNonceSize) != 1) return fail("encrypt failed: no random nonce could be drawn");

  std::string out(kNonceSize + plaintext.size() + kTagSize, '\0');
  auto* bytes = reinterpret_cast<unsigned char*>(out.data());
  std::copy(nonce, nonce + kNonceSize, bytes);

  CipherContext ctx = sealing_cipher();
  std::size_t written = 0;
  int final_written = 0;
  bool ok = ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1 &&
            EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce) == 1 &&
            update_in_pieces(ctx.get(), &EVP_EncryptUpdate,
                             reinterpret_cast<const unsigned char*>(plaintext.data()), plaintext.size(),
                             bytes + kNonceSize, written) &&
            EVP_EncryptFinal_ex(ctx.get(), bytes + kNonceSize + written, &final_written) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize,
                                bytes + kNonceSize + plaintext.size()) == 1;
  if (!ok) return fail("encrypt failed: the cipher refused the plaintext");
  return base64_encode(out);
}

Result<std::string> unseal_with_key(const SealingKey& key, std::string_view sealed_text) {
  auto decoded = base64_decode(sealed_text);
  if (!decoded) return decoded;
  const std::string& data = *decoded;
  if (data.size() < kNonceSize) return fail("ciphertext too short");
  const Error wrong_key = fail(std::string(kWrongKeyText));
  if (data.size() < kNonceSize + kTagSize) return wrong_key;

  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  const std::size_t cipher_len = data.size() - kNonceSize - kTagSize;
  std::string plain(cipher_len, '\0');
  unsigned char tag[kTagSize];
  std::copy(bytes + kNonceSize + cipher_len, bytes + data.size(), tag);

  CipherContext ctx = sealing_cipher();
  std::size_t written = 0;
  int final_written = 0;
  bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1 &&
            EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), bytes) == 1 &&
            update_in_pieces(ctx.get(), &EVP_DecryptUpdate, bytes + kNonceSize, cipher_len,
                             reinterpret_cast<unsigned char*>(plain.data()), written) &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag) == 1 &&
            EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()) + written,
                                &final_written) == 1;
  if (!ok) return wrong_key;
  if (auto utf8 = check_utf8(plain); !utf8) return std::move(utf8).take_error();
  return plain;
}

Result<std::string> seal(std::string_view plaintext) {
  auto key = load_sealing_key();
  if (!key) return fail("encrypt failed: " + key.error());
  return seal_with_key(*key, plaintext);
}

Result<std::string> unseal(std::string_view sealed_text) {
  auto key = load_sealing_key();
  if (!key) return std::move(key).take_error();
  return unseal_with_key(*key, sealed_text);
}

std::string serialize_sealed(const Sealed& envelope) {
  return "{\n  \"app\": " + json::compact(json::Value(envelope.app)) + ",\n  \"version\": " +
         std::to_string(envelope.version) + ",\n  \"enc\": " + json::compact(json::Value(envelope.enc)) + "\n}";
}

Result<Sealed> deserialize_sealed(std::string_view bytes) {
  return json::read_document<Sealed>(bytes, [](const json::Value& root) {
    json::ObjectReader reader(root, "");
    Sealed out;
    out.app = reader.required_text("app");
    out.version = reader.required_integer<std::uint32_t>("version");
    out.enc = reader.required_text("enc");
    return out;
  });
}

Result<std::string> sealed_file_bytes(std::string_view label, std::string_view record_json) {
  auto sealed = seal(record_json);
  if (!sealed) return std::move(sealed).take_error();
  return serialize_sealed(Sealed{std::string(label), 1, std::move(sealed).value()});
}

}  // namespace tovra
