/*
 * Splits header lines into name and value in one pass, copying no text until a value is asked for.
 * The fields are views into the caller's buffer, so that buffer must outlive the HeaderBlock.
 * Input outside the narrow grammar ends the read with nullopt rather than a partial list. Lookups
 * by name then search the collected fields, and text passes what raw finds to decode_header_value,
 * as header_text does for a parsed message.
 */
#include "message/mime/header_block.hpp"

#include "message/mime/headers.hpp"

namespace tovra::mime {
namespace {

// Names of the fields a server returns for a header-field FETCH. Anything
// wider (spaces, 8-bit bytes, punctuation) is rare enough to leave to the
// full parser, whose treatment of odd names is its own.
bool is_plain_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

std::string_view without_leading_continuations(std::string_view block) {
  while (!block.empty() && (block.front() == ' ' || block.front() == '\t')) {
    const std::size_t end = block.find('\n');
    // Without a line break the continuation is all that is left, so the view becomes empty and the
    // loop ends.
    block.remove_prefix(end == std::string_view::npos ? block.size() : end + 1);
  }
  return block;
}

std::optional<HeaderBlock> HeaderBlock::read(std::string_view block) {
  block = without_leading_continuations(block);
  if (block.find('\0') != std::string_view::npos) return std::nullopt;
  HeaderBlock out;
  std::size_t pos = 0;
  while (pos < block.size()) {
    std::size_t end = block.find('\n', pos);
    end = end == std::string_view::npos ? block.size() : end + 1;
    std::string_view line = block.substr(pos, end - pos);
    if (line == "\n" || line == "\r\n") break;
    if (line.front() == ' ' || line.front() == '\t') {
      if (out.fields_.empty()) return std::nullopt;
      HeaderField& last = out.fields_.back();
      // Both lines lie next to each other in the block, so the value grows by moving its end: in
      // "A: x\n y\n" it goes from 3 bytes to 6.
      last.raw_value = std::string_view(last.raw_value.data(), block.data() + end - last.raw_value.data());
    } else {
      std::size_t colon = 0;
      while (colon < line.size() && is_plain_name_char(line[colon])) ++colon;
      // The size is tested before line[colon] is read, since a last line such as "Subject" without
      // a line break runs the scan to its end.
      if (colon == 0 || colon == line.size() || line[colon] != ':') return std::nullopt;
      out.fields_.push_back({line.substr(0, colon), line.substr(colon + 1)});
    }
    pos = end;
  }
  return out;
}

std::optional<std::string> HeaderBlock::raw(std::string_view name) const {
  // Searched from the back, so the first match is the last field of that name.
  for (auto field = fields_.rbegin(); field != fields_.rend(); ++field) {
    if (same_name(field->name, name)) return std::string(field->raw_value);
  }
  return std::nullopt;
}

std::optional<std::string> HeaderBlock::text(std::string_view name) const {
  std::optional<std::string> value = raw(name);
  if (!value) return std::nullopt;
  return decode_header_value(*value);
}

}  // namespace tovra::mime
