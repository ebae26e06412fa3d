#pragma once
// What the generated embedded_asset_table.cpp defines; only
// embedded_assets.cpp reads it.

#include <cstddef>
#include <string_view>

#include "assets/embedded_assets.hpp"

namespace tovra::desktop::generated {

extern const EmbeddedAsset kAssets[];
extern const std::size_t kAssetCount;
extern const std::string_view kScriptDigests[];
extern const std::size_t kScriptDigestCount;
extern const std::string_view kContentSecurityPolicy;
extern const std::string_view kBuildVersion;
extern const std::string_view kBuildDate;

}  // namespace tovra::desktop::generated
