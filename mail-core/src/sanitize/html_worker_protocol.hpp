#pragma once
// What the parent and the HTML helper process say to each other: one request
// (the markup and the render options) and one reply (the sanitised result)
// per parse, each a frame of an 8-byte length and its bytes. Decoding checks
// every length against what is left, so a torn frame is refused, never read
// past.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "sanitize/render_options.hpp"
#include "sanitize/sanitize_html.hpp"

namespace tovra {

struct HtmlParseRequest {
  std::string html;
  RenderOptions options;
};

// Bytes in front of each frame's payload: its length, little-endian.
inline constexpr std::size_t kFrameHeaderBytes = 8;

// A request or reply larger than this is refused by the side reading it.
inline constexpr std::uint64_t kMaxFrameBytes = std::uint64_t{1} << 31;

std::string encode_frame_header(std::uint64_t payload_bytes);
std::uint64_t decode_frame_header(std::string_view header);

std::string encode_parse_request(std::string_view html, const RenderOptions& options);
std::optional<HtmlParseRequest> decode_parse_request(std::string_view payload);

std::string encode_parse_reply(const SanitizedHtml& result);
std::optional<SanitizedHtml> decode_parse_reply(std::string_view payload);

}  // namespace tovra
