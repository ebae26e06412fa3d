#pragma once
// The size a raster image declares, read from its header alone: a decoder
// sets aside memory for every pixel declared before it reads the first one,
// so a few bytes can ask the page for gigabytes.

#include <cstdint>
#include <optional>
#include <string_view>

namespace tovra {

// The raster formats the page is given; anything else (SVG above all, whose
// drawing has no bound) is never shown.
enum class RasterFormat { png, jpeg, gif, webp, bmp, ico };

struct ImageSize {
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  // An animation's frames: a page keeps each one decoded as it plays.
  std::uint64_t frames = 1;

  std::uint64_t pixels() const { return width * height; }
  // What showing it costs the page: every frame's canvas (at most the
  // largest number there is).
  std::uint64_t cost() const {
    const std::uint64_t each = pixels();
    return frames != 0 && each > UINT64_MAX / frames ? UINT64_MAX : each * frames;
  }
  bool operator==(const ImageSize&) const = default;
};

// The format the bytes begin as, read as a browser sniffs an image.
std::optional<RasterFormat> raster_format(std::string_view bytes);

// The largest canvas the image's header asks for: PNG's IHDR; GIF's logical
// screen and every frame placed on it; JPEG's frame header (SOFn); WebP's
// VP8, VP8L or VP8X header; BMP's info header; each image of an icon.
// Nothing when the bytes are none of the formats or the header cannot be
// read, or declares no pixels. Frames are those of an animated GIF, PNG
// (its acTL chunk) or WebP (its ANMF chunks).
std::optional<ImageSize> raster_image_size(std::string_view bytes);

}  // namespace tovra
