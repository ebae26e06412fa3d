#pragma once
// The per-installation sealing key.
//
// 32 random bytes in <installation data dir>/sealing.key, mode 0600, never in
// the configuration directory. Both programs read the same file; the first one
// to need it creates it with an exclusive create, so two programs starting at
// once end with the same key.

#include <array>
#include <filesystem>

#include "common/result.hpp"

namespace tovra {

using SealingKey = std::array<unsigned char, 32>;

inline constexpr const char* kSealingKeyFileName = "sealing.key";

// Where the key lives; an error when no home or data folder is known.
Result<std::filesystem::path> sealing_key_path();

// Reads the existing key. A missing key is an error, never silently replaced.
Result<SealingKey> load_sealing_key();

// Makes sure a key exists before config_dir gets sealed files. A missing key is
// created only when config_dir holds no sealed files: a new key could never
// open them, so in that case the user is told to restore the old key instead.
Status ensure_sealing_key(const std::filesystem::path& config_dir);

// True when config_dir holds a file sealed under some key: accounts.json, the
// address book or an outbox entry whose envelope carries sealed text.
bool holds_sealed_files(const std::filesystem::path& config_dir);

}  // namespace tovra
