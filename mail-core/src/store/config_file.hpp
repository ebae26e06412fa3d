#pragma once
// accounts.json and the settings export: a sealed ConfigFile.

#include <filesystem>
#include <string_view>

#include "common/result.hpp"
#include "store/records.hpp"

namespace tovra {

inline constexpr const char* kAccountsFileName = "accounts.json";

// Seals config (version as held) into an envelope labelled "tovra-email" and
// replaces path with it (an export anywhere), leaving no lock file. A missing
// sealing key is created first unless config_dir, the configuration directory
// (not the folder written to), holds files sealed under a lost key.
Status write_config_file(const std::filesystem::path& config_dir, const std::filesystem::path& path,
                         const ConfigFile& config);

// The sealed-or-plain rule with the kind word "settings".
Result<ConfigFile> parse_config_bytes(std::string_view bytes);

}  // namespace tovra
