/*
 * Looks up and unpacks files in the tables generated at build time. Nothing unpacked is cached, so
 * each decompress_asset call decodes the stream again.
 */
#include "assets/embedded_assets.hpp"

#include <brotli/decode.h>

#include <algorithm>

#include "assets/embedded_asset_table.hpp"

namespace tovra::desktop {

std::span<const EmbeddedAsset> embedded_assets() { return {generated::kAssets, generated::kAssetCount}; }

const EmbeddedAsset* find_asset(std::string_view request_path) {
  const auto end = request_path.find_first_of("?#");
  const auto path = request_path.substr(0, end);
  const auto assets = embedded_assets();
  // The binary search relies on the table being sorted by path. It yields the first entry not less
  // than the key, which may be a different file, hence the equality check after it.
  const auto found = std::lower_bound(assets.begin(), assets.end(), path,
                                      [](const EmbeddedAsset& asset, std::string_view key) { return asset.path < key; });
  if (found == assets.end() || found->path != path) return nullptr;
  return &*found;
}

Result<std::string> decompress_asset(const EmbeddedAsset& asset) {
  std::string bytes(asset.size, '\0');
  // Goes in as the room available and comes back as the bytes written. A longer result fails in
  // the decoder; a shorter one is caught by the size comparison.
  std::size_t decoded = bytes.size();
  const auto status = BrotliDecoderDecompress(asset.compressed.size(), asset.compressed.data(), &decoded,
                                              reinterpret_cast<std::uint8_t*>(bytes.data()));
  if (status != BROTLI_DECODER_RESULT_SUCCESS || decoded != asset.size) {
    return fail("The embedded file " + std::string(asset.path) + " could not be decompressed.");
  }
  return bytes;
}

std::string_view content_security_policy() { return generated::kContentSecurityPolicy; }

std::span<const std::string_view> script_digests() {
  return {generated::kScriptDigests, generated::kScriptDigestCount};
}

std::string_view build_version() { return generated::kBuildVersion; }
std::string_view build_date() { return generated::kBuildDate; }

}  // namespace tovra::desktop
