#include "sanitize/image_header.hpp"

#include <algorithm>
#include <cstdlib>

namespace tovra {
namespace {

constexpr std::string_view kPngSignature = "\x89PNG\r\n\x1A\n";

std::uint32_t byte_at(std::string_view bytes, std::size_t at) { return static_cast<unsigned char>(bytes[at]); }

// Each reader asks for the bytes it reads first: whether [at, at + count) lies inside.
bool has(std::string_view bytes, std::size_t at, std::size_t count) {
  return at <= bytes.size() && count <= bytes.size() - at;
}

std::uint32_t big16(std::string_view b, std::size_t at) { return byte_at(b, at) << 8 | byte_at(b, at + 1); }
std::uint32_t big32(std::string_view b, std::size_t at) { return big16(b, at) << 16 | big16(b, at + 2); }
std::uint32_t little16(std::string_view b, std::size_t at) { return byte_at(b, at) | byte_at(b, at + 1) << 8; }
std::uint32_t little24(std::string_view b, std::size_t at) { return little16(b, at) | byte_at(b, at + 2) << 16; }
std::uint32_t little32(std::string_view b, std::size_t at) { return little24(b, at) | byte_at(b, at + 3) << 24; }

std::optional<ImageSize> sized(std::uint64_t width, std::uint64_t height) {
  if (width == 0 || height == 0) return std::nullopt;
  return ImageSize{width, height};
}

std::optional<ImageSize> with_frames(std::optional<ImageSize> size, std::uint64_t frames) {
  if (size && frames > 1) size->frames = frames;
  return size;
}

// The frames an animated PNG's acTL chunk announces, read among the chunks
// before its image data.
std::uint64_t png_frames(std::string_view b) {
  std::size_t at = 8;
  while (has(b, at, 12)) {
    const std::size_t length = big32(b, at);
    const std::string_view type = b.substr(at + 4, 4);
    if (type == "IDAT") break;
    if (type == "acTL" && length >= 8 && has(b, at + 8, 4)) return big32(b, at + 8);
    if (!has(b, at + 12, length)) break;
    at += 12 + length;
  }
  return 1;
}

std::optional<ImageSize> png_size(std::string_view b) {
  if (!has(b, 0, 24) || b.substr(12, 4) != "IHDR") return std::nullopt;
  return with_frames(sized(big32(b, 16), big32(b, 20)), png_frames(b));
}

bool is_frame_header(std::uint32_t marker) {
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// The segments before the first frame header; a scan or the end before it
// leaves the size unknown.
std::optional<ImageSize> jpeg_size(std::string_view b) {
  std::size_t at = 2;
  while (has(b, at, 1)) {
    if (byte_at(b, at) != 0xFF) return std::nullopt;
    while (has(b, at, 1) && byte_at(b, at) == 0xFF) ++at;  // fill bytes
    if (!has(b, at, 1)) return std::nullopt;
    const std::uint32_t marker = byte_at(b, at++);
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;  // no length of their own
    if (marker == 0xD9 || marker == 0xDA || !has(b, at, 2)) return std::nullopt;
    const std::size_t length = big16(b, at);
    if (length < 2) return std::nullopt;
    if (is_frame_header(marker)) {
      if (!has(b, at, 7)) return std::nullopt;
      return sized(big16(b, at + 5), big16(b, at + 3));
    }
    at += length;
  }
  return std::nullopt;
}

std::size_t colour_table_bytes(std::uint32_t flags) {
  return (flags & 0x80) != 0 ? std::size_t{3} << ((flags & 7) + 1) : 0;
}

// Past a run of data sub-blocks; the end of the bytes ends it too.
std::size_t after_sub_blocks(std::string_view b, std::size_t at) {
  while (has(b, at, 1)) {
    const std::size_t size = byte_at(b, at++);
    if (size == 0) break;
    at += size;
  }
  return at;
}

// The logical screen, grown to hold every frame placed on it: a decoder
// stops at the first block it cannot read, and so does this.
std::optional<ImageSize> gif_size(std::string_view b) {
  if (!has(b, 0, 13)) return std::nullopt;
  std::uint64_t width = little16(b, 6);
  std::uint64_t height = little16(b, 8);
  std::uint64_t frames = 0;
  std::size_t at = 13 + colour_table_bytes(byte_at(b, 10));
  while (has(b, at, 1)) {
    const std::uint32_t block = byte_at(b, at++);
    if (block == 0x21) {
      at = after_sub_blocks(b, at + 1);
    } else if (block == 0x2C && has(b, at, 9)) {
      width = std::max<std::uint64_t>(width, little16(b, at) + little16(b, at + 4));
      height = std::max<std::uint64_t>(height, little16(b, at + 2) + little16(b, at + 6));
      ++frames;
      at = after_sub_blocks(b, at + 9 + colour_table_bytes(byte_at(b, at + 8)) + 1);
    } else {
      break;  // the trailer, or a block no decoder reads
    }
  }
  return with_frames(sized(width, height), frames);
}

// The ANMF chunks (one a frame) after an extended WebP's header.
std::uint64_t webp_frames(std::string_view b) {
  std::uint64_t frames = 0;
  const std::size_t header = little32(b, 16);
  std::size_t at = 20 + header + (header & 1);
  while (has(b, at, 8)) {
    if (b.substr(at, 4) == "ANMF") ++frames;
    const std::size_t length = little32(b, at + 4);
    if (!has(b, at + 8, length)) break;
    at += 8 + length + (length & 1);
  }
  return frames;
}

std::optional<ImageSize> webp_size(std::string_view b) {
  if (!has(b, 0, 30)) return std::nullopt;
  const std::string_view chunk = b.substr(12, 4);
  if (chunk == "VP8 ") {
    if (b.substr(23, 3) != "\x9D\x01\x2A") return std::nullopt;
    return sized(little16(b, 26) & 0x3FFF, little16(b, 28) & 0x3FFF);
  }
  if (chunk == "VP8L") {
    if (byte_at(b, 20) != 0x2F) return std::nullopt;
    const std::uint32_t bits = little32(b, 21);
    return sized((bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1);
  }
  if (chunk == "VP8X") {
    return with_frames(sized(std::uint64_t{little24(b, 24)} + 1, std::uint64_t{little24(b, 27)} + 1), webp_frames(b));
  }
  return std::nullopt;
}

// A device-independent bitmap's info header, as a BMP file holds it after
// its own header and an icon holds it alone. Rows from the top have a
// negative height.
std::optional<ImageSize> dib_size(std::string_view b, std::size_t at) {
  if (!has(b, at, 4)) return std::nullopt;
  const std::uint32_t header = little32(b, at);
  if (header == 12) {
    if (!has(b, at, 8)) return std::nullopt;
    return sized(little16(b, at + 4), little16(b, at + 6));
  }
  if (header < 16 || !has(b, at, 12)) return std::nullopt;
  const auto width = static_cast<std::int32_t>(little32(b, at + 4));
  const auto height = static_cast<std::int32_t>(little32(b, at + 8));
  if (width <= 0) return std::nullopt;
  return sized(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(std::llabs(height)));
}

// The largest image an icon holds: the size its directory gives, or what the
// PNG or bitmap stored for it declares when that is larger.
std::optional<ImageSize> icon_size(std::string_view b) {
  if (!has(b, 0, 6)) return std::nullopt;
  const std::size_t count = little16(b, 4);
  if (count == 0 || !has(b, 6, 16 * count)) return std::nullopt;
  std::optional<ImageSize> largest;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t entry = 6 + 16 * i;
    // A size of 0 in the directory is 256.
    ImageSize size{byte_at(b, entry) == 0 ? 256u : byte_at(b, entry),
                   byte_at(b, entry + 1) == 0 ? 256u : byte_at(b, entry + 1)};
    const std::size_t offset = little32(b, entry + 12);
    if (has(b, offset, 8)) {
      const std::string_view stored = b.substr(offset);
      const auto declared = stored.starts_with(kPngSignature) ? png_size(stored) : dib_size(b, offset);
      if (declared) size = {std::max(size.width, declared->width), std::max(size.height, declared->height)};
    }
    if (!largest || size.pixels() > largest->pixels()) largest = size;
  }
  return largest;
}

}  // namespace

std::optional<RasterFormat> raster_format(std::string_view bytes) {
  if (bytes.starts_with(kPngSignature)) return RasterFormat::png;
  if (bytes.starts_with("\xFF\xD8\xFF")) return RasterFormat::jpeg;
  if (bytes.starts_with("GIF87a") || bytes.starts_with("GIF89a")) return RasterFormat::gif;
  if (bytes.size() >= 12 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP") return RasterFormat::webp;
  if (bytes.starts_with("BM")) return RasterFormat::bmp;
  if (bytes.starts_with(std::string_view("\0\0\1\0", 4)) || bytes.starts_with(std::string_view("\0\0\2\0", 4))) {
    return RasterFormat::ico;
  }
  return std::nullopt;
}

std::optional<ImageSize> raster_image_size(std::string_view bytes) {
  const auto format = raster_format(bytes);
  if (!format) return std::nullopt;
  switch (*format) {
    case RasterFormat::png: return png_size(bytes);
    case RasterFormat::jpeg: return jpeg_size(bytes);
    case RasterFormat::gif: return gif_size(bytes);
    case RasterFormat::webp: return webp_size(bytes);
    case RasterFormat::bmp: return dib_size(bytes, 14);
    case RasterFormat::ico: return icon_size(bytes);
  }
  return std::nullopt;
}

}  // namespace tovra
