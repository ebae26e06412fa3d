#pragma once
// The front end (dist/) as the build embedded it: each file one Brotli stream,
// found by the path a window asks for and unpacked when it is served.
//
// The shell serves kAppScheme requests from here: find_asset for the path,
// not found → 404; otherwise decompress_asset, with mime_type as the content
// type and content_security_policy() as the Content-Security-Policy header
// (pages are what it guards; on other files it does no harm).

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace tovra::desktop {

struct EmbeddedAsset {
  std::string_view path;       // "/index.html": a leading "/", no query
  std::string_view mime_type;  // by extension, see mime_type.hpp
  std::span<const unsigned char> compressed;
  std::size_t size = 0;  // bytes once decompressed
};

// Every embedded file, ordered by path.
std::span<const EmbeddedAsset> embedded_assets();

// The asset for a request path. A query ("?window=compose-1") or fragment is
// ignored; anything that is not exactly an embedded path ("/", "index.html",
// "/../x") is not found (nullptr).
const EmbeddedAsset* find_asset(std::string_view request_path);

// The file's bytes. Fails only if the embedded stream is damaged, with one
// sentence naming the path.
Result<std::string> decompress_asset(const EmbeddedAsset& asset);

// The Content-Security-Policy header value for every page, built from the
// digests of the embedded scripts (content_policy.hpp).
std::string_view content_security_policy();

// The script-src sources of the policy, one 'sha256-…' per embedded script.
std::span<const std::string_view> script_digests();

// What build-info.js carries: the product version and the build date
// (UTC, YYYY-MM-DD).
std::string_view build_version();
std::string_view build_date();

}  // namespace tovra::desktop
