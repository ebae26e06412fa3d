#pragma once
// Sealing: AES-256-GCM (GNU Nettle) under the installation's sealing key, as
// Base64 text, and the Sealed envelope that every whole-file store record is
// kept in.

#include <array>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "store/sealing_key.hpp"

namespace tovra {

// The labels of the sealed file kinds.
inline constexpr const char* kSettingsLabel = "tovra-email";
inline constexpr const char* kOutboxLabel = "tovra-email-outbox";
inline constexpr const char* kContactsLabel = "tovra-email-contacts";

struct Sealed {
  std::string app;
  std::uint32_t version = 1;
  std::string enc;
};

// Base64 of a fresh 12-byte nonce, the ciphertext and the 16-byte tag.
Result<std::string> seal(std::string_view plaintext);
Result<std::string> seal_with_key(const SealingKey& key, std::string_view plaintext);

// The same with the nonce given rather than drawn: the whole of sealing but
// the randomness, so the same key, nonce and plaintext always give the same
// text. Never reuse a nonce under one key; seal_with_key draws a fresh one.
inline constexpr std::size_t kSealNonceSize = 12;
using SealNonce = std::array<unsigned char, kSealNonceSize>;
Result<std::string> seal_with_nonce(const SealingKey& key, const SealNonce& nonce, std::string_view plaintext);

// What unsealing under the wrong key (or of damaged text) says.
inline constexpr std::string_view kWrongKeyText = "could not decrypt (wrong key or corrupt data)";

// The reverse. Errors: the Base64 decoder's text, "ciphertext too short",
// "could not decrypt (wrong key or corrupt data)", the UTF-8 check's text.
Result<std::string> unseal(std::string_view sealed_text);
Result<std::string> unseal_with_key(const SealingKey& key, std::string_view sealed_text);

// Pretty, two-space indented, keys app, version, enc, no final line break.
std::string serialize_sealed(const Sealed& envelope);
// All three keys required; other keys skipped; app and version not checked.
Result<Sealed> deserialize_sealed(std::string_view bytes);

// Seals record_json (compact JSON of one record) and wraps it in an envelope
// with label: the bytes of a sealed file.
Result<std::string> sealed_file_bytes(std::string_view label, std::string_view record_json);

// The sealed-or-plain reading rule. read_record(text) -> Result<T> reads the
// record from JSON text. An envelope with sealed text is unsealed and read
// ("the {kind} file is damaged: {}"); anything else is read as a plain record
// ("not a Tovra Email {kind} file: {}").
template <class T, class ReadRecord>
Result<T> read_sealed_or_plain(std::string_view bytes, std::string_view kind_word, ReadRecord read_record) {
  auto envelope = deserialize_sealed(bytes);
  if (envelope && !envelope->enc.empty()) {
    auto plain = unseal(envelope->enc);
    if (!plain) return std::move(plain).take_error();
    Result<T> record = read_record(std::string_view(*plain));
    if (!record) return fail_again(record, "the " + std::string(kind_word) + " file is damaged: " + record.error());
    return record;
  }
  Result<T> record = read_record(bytes);
  if (!record) return fail_again(record, "not a Tovra Email " + std::string(kind_word) + " file: " + record.error());
  return record;
}

}  // namespace tovra
