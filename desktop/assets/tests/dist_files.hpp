#pragma once
// The files of the source tree's dist/, read as the build embeds them.

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace tovra::desktop::testing {

inline std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Key ("/about.html") to bytes, for every file of dist/ but a stray
// build-info.js, which the build never takes from there.
inline std::map<std::string, std::string> dist_files() {
  std::map<std::string, std::string> files;
  const std::filesystem::path root = TOVRA_DIST_DIR;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    const auto key = "/" + std::filesystem::relative(entry.path(), root).generic_string();
    if (key == "/build-info.js") continue;
    files[key] = read_bytes(entry.path());
  }
  return files;
}

}  // namespace tovra::desktop::testing
