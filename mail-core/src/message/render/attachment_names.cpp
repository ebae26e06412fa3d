#include "message/render/attachment_names.hpp"

#include "common/text.hpp"
#include "common/utf8.hpp"

namespace tovra {
namespace {

// The longest file name Linux file systems take, in bytes.
constexpr std::size_t kMaxNameBytes = 255;
// An extension longer than this is not worth keeping when a name is cut.
constexpr std::size_t kMaxKeptExtensionBytes = 16;

// Control characters could end a line in a listing or a shell; the
// direction overrides make "cod.exe" show as "exe.doc".
bool is_dropped(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) ||
         c == 0x200E || c == 0x200F;
}

std::string_view last_component(std::string_view name) {
  const auto separator = name.find_last_of("/\\");
  return separator == std::string_view::npos ? name : name.substr(separator + 1);
}

std::string without_dropped_characters(std::string_view text) {
  std::string out;
  for (std::size_t at = 0, length = 0; at < text.size(); at += length) {
    if (!is_dropped(decode_utf8(text, at, length))) out += text.substr(at, length);
  }
  return out;
}

// The first bytes of text, at most max_bytes, never ending inside a character.
std::string_view utf8_head(std::string_view text, std::size_t max_bytes) {
  std::size_t end = 0;
  while (end < text.size()) {
    const std::size_t next = end + utf8_sequence_length(text, end);
    if (next > max_bytes) break;
    end = next;
  }
  return text.substr(0, end);
}

std::string cut_to_limit(std::string name) {
  if (name.size() <= kMaxNameBytes) return name;
  const auto dot = name.rfind('.');
  std::string_view extension;
  if (dot != std::string::npos && name.size() - dot <= kMaxKeptExtensionBytes) {
    extension = std::string_view(name).substr(dot);
  }
  std::string_view stem = std::string_view(name).substr(0, name.size() - extension.size());
  return std::string(trim_end(utf8_head(stem, kMaxNameBytes - extension.size()))) + std::string(extension);
}

}  // namespace

std::string safe_file_name(std::string_view raw_name) {
  const std::string valid = to_valid_utf8(raw_name);
  std::string name = without_dropped_characters(last_component(valid));
  std::string_view rest = trim(name);
  while (!rest.empty() && rest.front() == '.') rest = trim_start(rest.substr(1));
  return cut_to_limit(std::string(rest));
}

std::string fallback_attachment_name(std::uint32_t index, std::string_view mime) {
  const auto slash = mime.rfind('/');
  const std::string_view extension = slash == std::string_view::npos ? mime : mime.substr(slash + 1);
  return "attachment-" + std::to_string(index + 1) + "." + std::string(extension);
}

std::string safe_attachment_file_name(std::string_view raw_name, std::uint32_t index, std::string_view mime) {
  if (std::string name = safe_file_name(raw_name); !name.empty()) return name;
  // A content type can hold odd characters too: a fallback that the rules
  // would change loses its extension.
  std::string fallback = fallback_attachment_name(index, mime);
  if (safe_file_name(fallback) == fallback) return fallback;
  return "attachment-" + std::to_string(index + 1);
}

}  // namespace tovra
