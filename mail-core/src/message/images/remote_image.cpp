#include "message/images/remote_image.hpp"

#include <utility>

#include "net/http/system_client.hpp"
#include "sanitize/image_source.hpp"

namespace tovra {

std::string_view media_type(RasterFormat format) {
  switch (format) {
    case RasterFormat::png: return "image/png";
    case RasterFormat::jpeg: return "image/jpeg";
    case RasterFormat::gif: return "image/gif";
    case RasterFormat::webp: return "image/webp";
    case RasterFormat::bmp: return "image/bmp";
    case RasterFormat::ico: return "image/x-icon";
  }
  return "application/octet-stream";
}

Result<RemoteImage> fetch_remote_image(std::string_view address, http::ClientBuilder base) {
  // A plain request as an image is asked for: libcurl keeps no cookies unless
  // told to, and the client follows redirects to http and https only.
  auto client = http::http_client_builder(std::move(base))
                    .timeout(kRemoteImageTimeout)
                    .reply_limit(kMaxRemoteImageBytes)
                    .default_header("Accept", "image/png,image/jpeg,image/gif,image/webp,image/*;q=0.8")
                    .build();
  if (!client) return std::move(client).take_error();
  const std::string where(address);
  auto reply = http::whole_reply(client->send({.url = where}), "could not fetch the image at " + where, where);
  if (!reply) return std::move(reply).take_error();
  if (!reply->success()) return fail("the image at " + where + " answered " + std::to_string(reply->status));
  // Read as a browser sniffs an image, whatever type the server claims.
  const auto format = raster_format(reply->body);
  const auto size = raster_image_size(reply->body);
  if (!format || !size) return fail(where + " is not an image the page can show");
  RemoteImage image{.format = *format, .size = *size};
  image.too_large = size->pixels() > kMaxShownImagePixels || size->cost() > kMaxMessageImagePixels;
  if (!image.too_large) image.bytes = std::move(reply->body);
  return image;
}

}  // namespace tovra
