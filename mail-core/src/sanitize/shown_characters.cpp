#include "sanitize/shown_characters.hpp"

#include <cstdint>
#include <cstring>

#include "common/icu_calls.hpp"
#include "common/utf8.hpp"

namespace tovra {
namespace {

// Nothing below the combining diacritics joins what is before it: most
// European text never asks the Unicode tables.
constexpr char32_t kFirstJoining = 0x300;

bool is_embedding(char32_t c) { return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069); }

bool is_bidi_control(char32_t c) { return c == 0x061C || c == 0x200E || c == 0x200F || is_embedding(c); }

int break_class(char32_t c) {
  if (c < 0x20 || c == 0x7F) return U_GCB_CONTROL;
  if (c < kFirstJoining) return U_GCB_OTHER;
  return icu_calls().int_property_value(static_cast<UChar32>(c), UCHAR_GRAPHEME_CLUSTER_BREAK);
}

// Marks, joiners and the vowels and finals of conjoining Hangul: a character
// of these classes joins whatever stands before it.
bool always_joins(int break_class) {
  return break_class == U_GCB_EXTEND || break_class == U_GCB_SPACING_MARK || break_class == U_GCB_ZWJ ||
         break_class == U_GCB_V || break_class == U_GCB_T;
}

// Whether a character of this class stays in the cluster of the one before:
// the rules of Unicode's grapheme clusters (UAX #29), read generously so a
// sequence joined by ZWJ counts whatever stands on either side of it.
bool continues_cluster(int previous, int current) {
  if (always_joins(current)) return true;
  switch (current) {
    case U_GCB_L:
    case U_GCB_LV:
    case U_GCB_LVT: return previous == U_GCB_L || previous == U_GCB_PREPEND || previous == U_GCB_ZWJ;
    case U_GCB_CONTROL:
    case U_GCB_CR:
    case U_GCB_LF: return false;
    default: return previous == U_GCB_PREPEND || previous == U_GCB_ZWJ;
  }
}

}  // namespace

bool keep_shown_character(std::string_view text, std::size_t at, std::size_t length, ClusterState& state) {
  const char32_t c = length == 1 ? static_cast<unsigned char>(text[at]) : decode_utf8(text, at, length);
  if (is_bidi_control(c)) {
    state.joined = 0;
    state.last_break_class = U_GCB_CONTROL;
    if (++state.bidi > kMaxBidiControlRun) return false;
    return !is_embedding(c) || ++state.embeddings <= kMaxBidiEmbeddingsPerBlock;
  }
  state.bidi = 0;
  const int current = break_class(c);
  if (!continues_cluster(state.last_break_class, current)) {
    state.joined = 0;
  } else if (++state.joined > kMaxJoinedCharacters) {
    return false;
  }
  state.last_break_class = current;
  return true;
}

namespace {

bool continuation(std::string_view text, std::size_t at) {
  return at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80;
}

// The character at text[at] and its length as keep_shown_character reads
// it; the well-formed two- and three-byte sequences most text holds are
// read here, anything else as the UTF-8 reader does.
char32_t next_character(std::string_view text, std::size_t at, std::size_t& length) {
  const unsigned char lead = static_cast<unsigned char>(text[at]);
  if (lead >= 0xC2 && lead <= 0xDF && continuation(text, at + 1)) {
    length = 2;
    return (char32_t{lead} & 0x1F) << 6 | (static_cast<unsigned char>(text[at + 1]) & 0x3F);
  }
  // E0 and ED lead overlong forms and surrogates on some seconds: left to the reader.
  if (lead >= 0xE1 && lead <= 0xEF && lead != 0xED && continuation(text, at + 1) && continuation(text, at + 2)) {
    length = 3;
    return (char32_t{lead} & 0x0F) << 12 | (char32_t{static_cast<unsigned char>(text[at + 1])} & 0x3F) << 6 |
           (static_cast<unsigned char>(text[at + 2]) & 0x3F);
  }
  length = utf8_sequence_length(text, at);
  std::size_t decoded = length;
  return length == 1 ? lead : decode_utf8(text, at, decoded);
}

}  // namespace

// Every character that continues a cluster is one of the combining marks up
// or follows one directly, so a run of fewer than the bound such characters
// never joins more than the bound.
bool kept_whole_by_bounds(std::string_view text, std::size_t max_characters) {
  std::size_t characters = 0;
  std::size_t run = 0;
  for (std::size_t at = 0; at < text.size();) {
    // Eight ASCII bytes at a time: most of what mail is shown with.
    std::uint64_t eight = 0;
    if (text.size() - at >= sizeof eight) {
      std::memcpy(&eight, text.data() + at, sizeof eight);
      if ((eight & 0x8080808080808080ULL) == 0) {
        characters += sizeof eight;
        if (characters > max_characters) return false;
        run = 0;
        at += sizeof eight;
        continue;
      }
    }
    if (static_cast<unsigned char>(text[at]) < 0x80) {
      if (++characters > max_characters) return false;
      run = 0;
      ++at;
      continue;
    }
    std::size_t length = 0;
    const char32_t c = next_character(text, at, length);
    if (++characters > max_characters || is_bidi_control(c)) return false;
    run = c >= kFirstJoining ? run + 1 : 0;
    if (run + 1 >= kMaxJoinedCharacters) return false;
    at += length;
  }
  return true;
}

bool joins_previous(std::string_view text, std::size_t at) {
  std::size_t length = 0;
  const char32_t c = decode_utf8(text, at, length);
  return c >= kFirstJoining && always_joins(break_class(c));
}

namespace {

std::string bounded(std::string_view text, bool block_per_line) {
  std::string out;
  out.reserve(text.size());
  ClusterState state;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = utf8_sequence_length(text, at);
    if (block_per_line && text[at] == '\n') state.embeddings = 0;
    if (keep_shown_character(text, at, length, state)) out.append(text.substr(at, length));
    at += length;
  }
  return out;
}

}  // namespace

std::string bound_clusters(std::string_view text) { return bounded(text, false); }

std::string bound_text_lines(std::string_view text) { return bounded(text, true); }

}  // namespace tovra
