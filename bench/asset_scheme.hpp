#pragma once
// The app scheme as the benchmark pages see it: a page of the benchmark's own
// at one address, the embedded assets at every other, "Not found" else.

#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

#include "embedded_assets.hpp"

namespace tovra::bench {

inline constexpr std::string_view kAppOrigin = "tovra://app";

inline void serve_page_or_asset(WebKitURISchemeRequest* request, const std::string& page_address,
                                const std::string& page) {
  const std::string uri = webkit_uri_scheme_request_get_uri(request);
  std::string* body = nullptr;
  std::string type = "text/html";
  if (!page_address.empty() && uri == page_address) {
    body = new std::string(page);
  } else {
    const desktop::EmbeddedAsset* asset = desktop::find_asset(uri.substr(kAppOrigin.size()));
    body = new std::string(asset ? desktop::decompress_asset(*asset).value() : std::string("Not found\n"));
    type = asset ? std::string(asset->mime_type) : "text/plain";
  }
  GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                             [](gpointer data) { delete static_cast<std::string*>(data); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(g_bytes_get_size(bytes)), type.c_str());
  g_bytes_unref(bytes);
  g_object_unref(stream);
}

}  // namespace tovra::bench
