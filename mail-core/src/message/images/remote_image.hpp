#pragma once
// One remote image a message names, fetched by the program for the page once
// the user allows remote images. The page cannot learn how many frames an
// animation holds, yet keeps every one of them decoded as it plays; read
// here from the image's own header, they are counted before the page ever
// decodes a byte. The page asks for each address once (mail-body.js).

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "net/http/client.hpp"
#include "sanitize/image_header.hpp"

namespace tovra {

// Far above a photo a mail carries, far below what would strain memory.
inline constexpr std::size_t kMaxRemoteImageBytes = std::size_t{16} << 20;
// One image's whole request, redirects included.
inline constexpr std::chrono::seconds kRemoteImageTimeout{30};

struct RemoteImage {
  RasterFormat format = RasterFormat::png;
  ImageSize size;
  // Whether the page may show it at all: no frame larger than a shown image
  // may be, and its frames together within what a whole message's images
  // may take. The bytes of an image too large are not kept.
  bool too_large = false;
  std::string bytes;
};

// The type the page gives the bytes it shows ("image/png").
std::string_view media_type(RasterFormat format);

// Fetches the image at an http:// or https:// address (redirects to those
// only, no cookies, at most kMaxRemoteImageBytes in kRemoteImageTimeout) and
// reads its header. `base` is where tests add trust in their own certificate
// authority. Errors: "could not fetch the image at {address}: {why}" (an
// address of another kind among them), "the image at {address} answered
// {status}", "{address} sent more than 16 MB", "{address} is not an image
// the page can show".
Result<RemoteImage> fetch_remote_image(std::string_view address, http::ClientBuilder base = http::ClientBuilder());

}  // namespace tovra
