#include "sanitize/shown_text.hpp"

#include <algorithm>

#include "common/utf8.hpp"
#include "sanitize/shown_characters.hpp"

namespace tovra {

std::string bound_shown_text(std::string_view text, std::size_t max_characters) {
  if (kept_whole_by_bounds(text, max_characters)) return std::string(text);
  std::string out;
  out.reserve(std::min(text.size(), max_characters * 4));
  ClusterState state;
  std::size_t characters = 0;
  // Where the cluster being written began, so a cut never splits it.
  std::size_t cluster_start = 0;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = utf8_sequence_length(text, at);
    if (keep_shown_character(text, at, length, state)) {
      const bool joins = state.joined > 0;
      if (!joins) cluster_start = out.size();
      if (++characters > max_characters) {
        out.resize(joins ? cluster_start : out.size());
        // A text cut short ends in an ellipsis, where it fits without
        // leaving a blank before it.
        while (!out.empty() && (out.back() == ' ' || out.back() == '\t')) out.pop_back();
        out += "\xE2\x80\xA6";
        return out;
      }
      out.append(text.substr(at, length));
    }
    at += length;
  }
  return out;
}

namespace {
constexpr std::string_view kEllipsis = "\xE2\x80\xA6";
}  // namespace

std::string bound_shown_address(std::string_view address) {
  std::string shown = bound_shown_text(address);
  if (shown.size() != address.size() && !shown.ends_with(kEllipsis)) shown += kEllipsis;
  return shown;
}

bool is_cut_address(std::string_view address) { return address.ends_with(kEllipsis); }

}  // namespace tovra
