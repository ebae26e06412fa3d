#pragma once
// The first bytes of images of each raster format, declaring a size of the
// test's choosing: enough for a header reader, not pictures.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tovra::test_images {

inline std::string big(std::uint32_t value, int bytes) {
  std::string out;
  for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
  return out;
}

inline std::string little(std::uint32_t value, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
  return out;
}

inline std::string png(std::uint32_t width, std::uint32_t height) {
  return std::string("\x89PNG\r\n\x1A\n", 8) + big(13, 4) + "IHDR" + big(width, 4) + big(height, 4) +
         std::string("\x08\x06\0\0\0", 5) + big(0, 4);
}

// A PNG whose acTL chunk announces `frames` frames, as an animated one does.
inline std::string apng(std::uint32_t width, std::uint32_t height, std::uint32_t frames) {
  return png(width, height) + big(8, 4) + "acTL" + big(frames, 4) + big(0, 4) + big(0, 4);
}

// An APP0 segment, `fill` before the frame header of type `frame`, then a scan.
inline std::string jpeg(std::uint32_t width, std::uint32_t height, int frame = 0xC0, std::string_view fill = "") {
  return "\xFF\xD8\xFF\xE0" + big(16, 2) + std::string("JFIF\0\1\1\0\0\1\0\1\0\0", 14) + std::string(fill) + "\xFF" +
         static_cast<char>(frame) + big(11, 2) + "\x08" + big(height, 2) + big(width, 2) + std::string("\x01\x01\x11\x00", 4) +
         "\xFF\xDA" + big(8, 2) + std::string("\x01\x01\x00\x00\x3F\x00", 6);
}

struct GifFrame {
  std::uint32_t left, top, width, height;
};

// A screen, its frames each with an empty image, then the trailer; with
// `decorated` a global colour table and a comment come first.
inline std::string gif(std::uint32_t width, std::uint32_t height, const std::vector<GifFrame>& frames,
                       bool decorated = false) {
  std::string out = "GIF89a" + little(width, 2) + little(height, 2) + (decorated ? "\x81" : std::string(1, '\0')) +
                    std::string(2, '\0');
  if (decorated) out += std::string(12, '\x7F') + "\x21\xFE\x03" + "abc" + std::string(1, '\0');
  for (const GifFrame& frame : frames) {
    out += "\x2C" + little(frame.left, 2) + little(frame.top, 2) + little(frame.width, 2) + little(frame.height, 2) +
           std::string(1, '\0') + "\x02" + "\x02\x44\x01" + std::string(1, '\0');
  }
  return out + "\x3B";
}

inline std::string riff(std::string_view chunk, const std::string& payload) {
  return "RIFF" + little(static_cast<std::uint32_t>(12 + payload.size()), 4) + "WEBP" + std::string(chunk) +
         little(static_cast<std::uint32_t>(payload.size()), 4) + payload;
}

inline std::string webp_lossy(std::uint32_t width, std::uint32_t height) {
  return riff("VP8 ", std::string("\x30\x01\x00\x9D\x01\x2A", 6) + little(width, 2) + little(height, 2) +
                          std::string(10, '\0'));
}

inline std::string webp_lossless(std::uint32_t width, std::uint32_t height) {
  return riff("VP8L", "\x2F" + little(((width - 1) & 0x3FFF) | ((height - 1) & 0x3FFF) << 14, 4) + std::string(10, '\0'));
}

inline std::string webp_extended(std::uint32_t width, std::uint32_t height) {
  return riff("VP8X", std::string(4, '\0') + little(width - 1, 3) + little(height - 1, 3) + std::string(10, '\0'));
}

// An extended WebP with `frames` ANMF chunks after its header.
inline std::string webp_animated(std::uint32_t width, std::uint32_t height, std::uint32_t frames) {
  std::string out = webp_extended(width, height);
  for (std::uint32_t i = 0; i < frames; ++i) out += "ANMF" + little(16, 4) + std::string(16, '\0');
  return out;
}

// A file header, then an info header of `header_size` bytes.
inline std::string bmp(std::uint32_t header_size, std::int32_t width, std::int32_t height) {
  std::string out = "BM" + little(0, 4) + little(0, 4) + little(14 + header_size, 4) + little(header_size, 4);
  if (header_size == 12) return out + little(static_cast<std::uint32_t>(width), 2) + little(static_cast<std::uint32_t>(height), 2) + little(1, 2) + little(24, 2);
  return out + little(static_cast<std::uint32_t>(width), 4) + little(static_cast<std::uint32_t>(height), 4) +
         std::string(header_size - 12, '\0');
}

// An icon of one image whose directory gives width and height (0 for 256)
// and whose stored image is `stored`.
inline std::string icon(std::uint8_t width, std::uint8_t height, const std::string& stored) {
  return std::string("\0\0\1\0\1\0", 6) + static_cast<char>(width) + static_cast<char>(height) + std::string(6, '\0') +
         little(static_cast<std::uint32_t>(stored.size()), 4) + little(22, 4) + stored;
}

// Every byte as a "%XX" escape.
inline std::string percent_bytes(std::string_view bytes) {
  static constexpr std::string_view kDigits = "0123456789ABCDEF";
  std::string out;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    out += '%';
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0xF];
  }
  return out;
}

}  // namespace tovra::test_images
