/*
 * Turns parse requests and replies into flat byte strings and back. Numbers take 8 bytes, lowest
 * byte first, and a text is its length as such a number followed by its bytes. Fields carry no
 * tags, so each decoder has to read them in exactly the order its encoder wrote them. The decoders
 * go through FieldReader and give nothing back when a field is cut short or bytes are left over.
 */
#include "sanitize/html_worker_protocol.hpp"

#include "sanitize/image_source.hpp"

namespace tovra {
namespace {

// Shifting makes the layout independent of the machine's byte order: 300 becomes 2C 01 and six
// zero bytes.
void put_number(std::string& out, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) out += static_cast<char>((value >> (8 * i)) & 0xff);
}

void put_text(std::string& out, std::string_view text) {
  put_number(out, text.size());
  out += text;
}

// Reads fields off the front of a payload; any read past its end fails the
// whole decode.
class FieldReader {
 public:
  explicit FieldReader(std::string_view payload) : rest_(payload) {}

  std::optional<std::uint64_t> number() {
    if (rest_.size() < 8) return std::nullopt;
    // The frame header and the number fields share one layout, so the same decoder serves both.
    const std::uint64_t value = decode_frame_header(rest_.substr(0, 8));
    rest_.remove_prefix(8);
    return value;
  }

  std::optional<std::string> text() {
    const std::optional<std::uint64_t> size = number();
    // Compared with what is left after the length itself, so an oversized length is refused before
    // anything is copied. The length has been consumed by then, so a reader that failed is not fit
    // for another try.
    if (!size || *size > rest_.size()) return std::nullopt;
    std::string value(rest_.substr(0, *size));
    rest_.remove_prefix(*size);
    return value;
  }

  bool at_end() const { return rest_.empty(); }

 private:
  std::string_view rest_;
};

// One bit for each option, joined with |: remote images with readable colours give 5. Both sides
// must agree on these values.
constexpr std::uint64_t kLoadRemote = 1;
constexpr std::uint64_t kKeepAddresses = 2;
constexpr std::uint64_t kReadableColors = 4;

}  // namespace

std::string encode_frame_header(std::uint64_t payload_bytes) {
  std::string header;
  put_number(header, payload_bytes);
  return header;
}

std::uint64_t decode_frame_header(std::string_view header) {
  std::uint64_t value = 0;
  // Starts from the highest byte, at index 7, so `header` must hold at least 8 bytes. The unsigned
  // cast keeps bytes from 0x80 up from being sign-extended over the rest.
  for (int i = 7; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(header[static_cast<std::size_t>(i)]);
  return value;
}

std::string encode_parse_request(std::string_view html, const RenderOptions& options) {
  std::string out;
  out.reserve(html.size() + 64);
  put_number(out, (options.load_remote_images ? kLoadRemote : 0) |
                      (options.keep_blocked_image_addresses ? kKeepAddresses : 0) |
                      (options.force_readable_colors ? kReadableColors : 0));
  put_number(out, options.inline_images.size());
  for (const auto& [content_id, url] : options.inline_images) {
    put_text(out, content_id);
    put_text(out, url);
  }
  put_text(out, html);
  return out;
}

std::optional<HtmlParseRequest> decode_parse_request(std::string_view payload) {
  FieldReader reader(payload);
  HtmlParseRequest request;
  const std::optional<std::uint64_t> flags = reader.number();
  const std::optional<std::uint64_t> images = reader.number();
  if (!flags || !images) return std::nullopt;
  request.options.load_remote_images = (*flags & kLoadRemote) != 0;
  request.options.keep_blocked_image_addresses = (*flags & kKeepAddresses) != 0;
  request.options.force_readable_colors = (*flags & kReadableColors) != 0;
  // The count is not checked up front: a count too high for the payload ends at the first missing
  // field, and nothing is reserved from it.
  for (std::uint64_t i = 0; i < *images; ++i) {
    std::optional<std::string> content_id = reader.text();
    std::optional<std::string> url = reader.text();
    if (!content_id || !url) return std::nullopt;
    request.options.inline_images.emplace(std::move(*content_id), std::move(*url));
  }
  std::optional<std::string> html = reader.text();
  if (!html || !reader.at_end()) return std::nullopt;
  request.html = std::move(*html);
  return request;
}

std::string encode_parse_reply(const SanitizedHtml& result) {
  std::string out;
  // The 32 bytes are exactly three numbers and the length of the text.
  out.reserve(result.html.size() + 32);
  put_number(out, result.blocked_images);
  put_number(out, result.too_complex ? 1 : 0);
  put_number(out, result.image_pixels);
  put_text(out, result.html);
  return out;
}

std::optional<SanitizedHtml> decode_parse_reply(std::string_view payload) {
  FieldReader reader(payload);
  const std::optional<std::uint64_t> blocked = reader.number();
  const std::optional<std::uint64_t> too_complex = reader.number();
  const std::optional<std::uint64_t> image_pixels = reader.number();
  std::optional<std::string> html = reader.text();
  // The missing-field tests come first, so the values are dereferenced only when present. The
  // blocked count must fit 32 bits before it is narrowed below, the flag must be 0 or 1, and the
  // pixels cannot exceed what one message's budget allows.
  if (!blocked || !too_complex || !image_pixels || !html || !reader.at_end() || *blocked > 0xffffffffu ||
      *too_complex > 1 || *image_pixels > kMaxMessageImagePixels) {
    return std::nullopt;
  }
  SanitizedHtml result;
  result.html = std::move(*html);
  result.blocked_images = static_cast<unsigned>(*blocked);
  result.too_complex = *too_complex == 1;
  result.image_pixels = *image_pixels;
  return result;
}

}  // namespace tovra
