/*
 * Seals a ConfigFile as compact JSON and puts it on disk, and reads sealed or plain bytes back
 * into one.
 */
#include "store/config_file.hpp"

#include "store/records_json.hpp"
#include "store/replace_file.hpp"
#include "store/seal.hpp"

namespace tovra {

Status write_config_file(const std::filesystem::path& config_dir, const std::filesystem::path& path,
                         const ConfigFile& config) {
  // Key, sealing, replacement, in that order: a failure in the first two returns before path is
  // replaced.
  if (auto key = ensure_sealing_key(config_dir); !key) return key;
  auto bytes = sealed_file_bytes(kSettingsLabel, json::compact(serialize_config_file(config)));
  if (!bytes) return std::move(bytes).take_error();
  return replace_chosen_file(path, *bytes);
}

Result<ConfigFile> parse_config_bytes(std::string_view bytes) {
  return read_sealed_or_plain<ConfigFile>(bytes, "settings", deserialize_config_file);
}

}  // namespace tovra
