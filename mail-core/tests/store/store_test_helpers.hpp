#pragma once
// Small readers shared by the tests of the store's load-change-save files.

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace tovra::testing {

// The default log file of config_dir; empty when nothing was logged.
inline std::string log_text(const std::filesystem::path& config_dir) {
  const auto log = config_dir / "tovra-email.log";
  return std::filesystem::exists(log) ? read_file(log) : "";
}

// The files kept aside beside path as "<name>.damaged-<unix seconds>[...]".
inline std::vector<std::filesystem::path> damaged_beside(const std::filesystem::path& path) {
  std::vector<std::filesystem::path> out;
  const std::string prefix = path.filename().string() + ".damaged-";
  for (const auto& item : std::filesystem::directory_iterator(path.parent_path())) {
    if (item.path().filename().string().starts_with(prefix)) out.push_back(item.path());
  }
  return out;
}

}  // namespace tovra::testing
