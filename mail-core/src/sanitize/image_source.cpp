#include "sanitize/image_source.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "common/base64.hpp"
#include "common/percent.hpp"
#include "common/text.hpp"
#include "sanitize/image_header.hpp"

namespace tovra {
namespace {

// The declared types of the raster formats image_header.hpp reads, spelled
// as mail programs write them.
constexpr std::array<std::string_view, 14> kRasterTypes = {
    "image/png",  "image/apng",  "image/jpeg",  "image/jpg",   "image/pjpeg",  "image/gif",     "image/webp",
    "image/bmp",  "image/x-bmp", "image/x-ms-bmp", "image/x-icon", "image/vnd.microsoft.icon", "image/ico",
    "image/icon"};

bool is_ascii_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// The address as the URL parser keeps it: control characters and blanks
// around it dropped, tabs and line breaks inside it removed.
std::string url_as_read(std::string_view address) {
  while (!address.empty() && static_cast<unsigned char>(address.front()) <= 0x20) address.remove_prefix(1);
  while (!address.empty() && static_cast<unsigned char>(address.back()) <= 0x20) address.remove_suffix(1);
  std::string out;
  out.reserve(address.size());
  for (const char c : address) {
    if (c != '\t' && c != '\n' && c != '\r') out += c;
  }
  return out;
}

// Base64 as browsers read it: blanks anywhere and padding optional. Bits
// left over must be zero, as every encoder writes them; an image that has
// others is not shown.
std::optional<std::string> forgiving_base64(std::string_view text) {
  std::string symbols;
  symbols.reserve(text.size() + 2);
  for (const char c : text) {
    if (!is_ascii_blank(c)) symbols += c;
  }
  if (symbols.size() % 4 == 2) symbols += "==";
  if (symbols.size() % 4 == 3) symbols += '=';
  auto decoded = base64_decode(symbols);
  if (!decoded) return std::nullopt;
  return std::move(*decoded);
}

// Whether the text before the "," ends in ";base64", blanks allowed before
// the word and after it.
bool says_base64(std::string_view header) {
  std::string_view rest = trim_end(header);
  if (rest.size() < 6 || ascii_lower(rest.substr(rest.size() - 6)) != "base64") return false;
  rest.remove_suffix(6);
  while (rest.ends_with(' ')) rest.remove_suffix(1);
  return rest.ends_with(';');
}

}  // namespace

bool ImageBudget::take(std::uint64_t pixels) {
  if (pixels > left_) return false;
  left_ -= pixels;
  return true;
}

ImageVerdict judge_image_data_url(std::string_view address, ImageBudget* budget) {
  const std::string url = url_as_read(address);
  if (url.size() < 5 || ascii_lower(std::string_view(url).substr(0, 5)) != "data:") return ImageVerdict::not_shown;
  const std::string_view rest = std::string_view(url).substr(5);
  const std::size_t comma = rest.find(',');
  if (comma == std::string_view::npos) return ImageVerdict::not_shown;
  const std::string_view header = rest.substr(0, comma);
  const std::string type = ascii_lower(trim(header.substr(0, header.find(';'))));
  if (std::find(kRasterTypes.begin(), kRasterTypes.end(), type) == kRasterTypes.end()) return ImageVerdict::not_shown;
  std::string bytes = percent_decode_bytes(rest.substr(comma + 1));
  if (says_base64(header)) {
    auto decoded = forgiving_base64(bytes);
    if (!decoded) return ImageVerdict::not_shown;
    bytes = std::move(*decoded);
  }
  const std::optional<ImageSize> size = raster_image_size(bytes);
  if (!size) return ImageVerdict::not_shown;
  if (size->pixels() > kMaxShownImagePixels) return ImageVerdict::too_large;
  if (budget != nullptr && !budget->take(size->cost())) return ImageVerdict::too_large;
  return ImageVerdict::shown;
}

}  // namespace tovra
