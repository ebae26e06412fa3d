#pragma once
// The generated C++ source of the embedded asset table (embedded_asset_table.hpp
// declares what it defines).

#include <string>
#include <vector>

#include "common/result.hpp"

namespace tovra::desktop {

struct SourceFile {
  std::string path;   // the key: "/about.html"
  std::string bytes;  // as read from dist/
};

// Pages are sealed (page_scripts.hpp), every file Brotli-compressed; keys
// must start with "/", hold no "..", "?" or "#", and appear once.
Result<std::string> asset_table_source(std::vector<SourceFile> files, const std::string& version,
                                       const std::string& date);

// The date written in a build-info.js text that build_info_script made for
// this version; an error when the text is anything else.
Result<std::string> date_of_build_info(const std::string& text, const std::string& version);

}  // namespace tovra::desktop
