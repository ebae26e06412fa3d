// Writes the embedded front end out as the shell would serve it, for the
// browser test: every asset unpacked under DIR at its path, and DIR/serve.json
// with each path's content type and the content-security policy.

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "assets/embedded_assets.hpp"
#include "common/json_text.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "Usage: desktop-assets-export DIR\n";
    return 2;
  }
  const std::filesystem::path root = argv[1];
  std::string manifest = "{\"policy\":";
  tovra::json::append_string(manifest, tovra::desktop::content_security_policy());
  manifest += ",\"date\":";
  tovra::json::append_string(manifest, tovra::desktop::build_date());
  manifest += ",\"types\":{";
  bool first = true;
  for (const auto& asset : tovra::desktop::embedded_assets()) {
    auto bytes = tovra::desktop::decompress_asset(asset);
    if (!bytes) {
      std::cerr << bytes.error() << "\n";
      return 1;
    }
    const auto file = root / std::filesystem::path(asset.path).relative_path();
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << *bytes;
    if (!first) manifest += ",";
    first = false;
    tovra::json::append_string(manifest, asset.path);
    manifest += ":";
    tovra::json::append_string(manifest, asset.mime_type);
  }
  manifest += "}}";
  std::ofstream(root / "serve.json", std::ios::binary) << manifest;
  return 0;
}
