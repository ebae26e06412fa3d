/*
 * Extracts one named parameter from a raw header value such as "attachment; filename=a.txt". Both
 * readers run the same scanner, which hands them each key and its text, and both gather numbered
 * pieces in a map so that they join by number whatever their order in the header. The plain reader
 * answers none as soon as a percent-encoded form of the name exists; the other reads those forms
 * and returns the charset's name beside the decoded bytes, leaving the conversion to its caller.
 */
#include "message/mime/written_parameter.hpp"

#include <map>

#include "common/percent.hpp"
#include "common/text.hpp"
#include "message/mime/encoded_words.hpp"

namespace tovra::mime {
namespace {

void skip_blanks(std::string_view text, std::size_t& pos) {
  while (pos < text.size() && is_folding_blank(text[pos])) ++pos;
}

// A quoted string at text[pos] ('"'), its escapes resolved; an unclosed one
// runs to the end.
std::string read_quoted(std::string_view text, std::size_t& pos) {
  std::string out;
  // Starts behind the opening quote and leaves pos just after the closing one, or at the end of
  // the text.
  for (++pos; pos < text.size(); ++pos) {
    if (text[pos] == '"') {
      ++pos;
      break;
    }
    // Stepping over the backslash makes the next character literal, even a quote; a backslash that
    // ends the text is kept.
    if (text[pos] == '\\' && pos + 1 < text.size()) ++pos;
    out += text[pos];
  }
  return out;
}

// Up to the next ";" outside quotes.
void skip_item(std::string_view text, std::size_t& pos) {
  while (pos < text.size() && text[pos] != ';') {
    // The quoted text is read only to move pos past it, so a ";" inside quotes does not end the
    // item.
    if (text[pos] == '"') read_quoted(text, pos);
    else ++pos;
  }
}

}  // namespace

namespace {

// Calls found(key, text) for each parameter after the value's first item, the
// key in lower case, the text unquoted.
template <typename Found>
void each_parameter(std::string_view value, Found&& found) {
  std::size_t pos = 0;
  skip_item(value, pos);
  // At the top of each round pos stands on a ";" or at the end, which every path through the loop
  // has to restore.
  while (pos < value.size()) {
    ++pos;  // the ";"
    skip_blanks(value, pos);
    const std::size_t name_start = pos;
    while (pos < value.size() && value[pos] != '=' && value[pos] != ';' && !is_folding_blank(value[pos])) ++pos;
    const std::string key = ascii_lower(value.substr(name_start, pos - name_start));
    skip_blanks(value, pos);
    if (pos >= value.size() || value[pos] != '=') {
      skip_item(value, pos);
      continue;
    }
    ++pos;
    skip_blanks(value, pos);
    std::string text;
    if (pos < value.size() && value[pos] == '"') {
      text = read_quoted(value, pos);
    } else {
      const std::size_t start = pos;
      while (pos < value.size() && value[pos] != ';') ++pos;
      // An unquoted value runs to the next ";", so blanks inside it survive: name=my file.pdf
      // gives "my file.pdf".
      text = std::string(trim(value.substr(start, pos - start)));
    }
    // Drops whatever stands between a closing quote and the next ";".
    skip_item(value, pos);
    found(key, std::move(text));
  }
}

// The piece number of "name*3" or "name*3*" (rest = "3" or "3*"); -1 for
// anything else.
int piece_number(std::string_view rest) {
  if (rest.ends_with('*')) rest.remove_suffix(1);
  if (rest.empty()) return -1;
  int index = 0;
  for (char c : rest) {
    // Testing index before it grows caps the number at 99999, so the int cannot overflow.
    if (c < '0' || c > '9' || index > 9999) return -1;
    index = index * 10 + (c - '0');
  }
  return index;
}

}  // namespace

std::optional<std::string> written_parameter(std::string_view value, std::string_view name) {
  const std::string wanted = ascii_lower(name);
  std::optional<std::string> plain;
  std::map<int, std::string> pieces;
  bool percent_encoded = false;
  each_parameter(value, [&](const std::string& key, std::string text) {
    if (key == wanted) {
      if (!plain) plain = std::move(text);
    } else if (key.starts_with(wanted + "*")) {
      std::string_view rest = std::string_view(key).substr(wanted.size() + 1);
      // Catches "name*" as well as "name*0*". One such key is enough to give up, even if a plain
      // value was found too.
      if (rest.empty() || rest.ends_with('*')) {
        percent_encoded = true;
        return;
      }
      const int index = piece_number(rest);
      // Of two pieces with the same number the first one counts.
      if (index >= 0 && !pieces.contains(index)) pieces[index] = std::move(text);
    }
  });
  if (percent_encoded) return std::nullopt;
  if (plain) return plain;
  if (pieces.empty()) return std::nullopt;
  std::string joined;
  for (const auto& [index, piece] : pieces) joined += piece;
  return joined;
}

std::optional<EncodedParameter> encoded_parameter(std::string_view value, std::string_view name) {
  const std::string wanted = ascii_lower(name) + "*";
  std::optional<std::string> whole;
  std::map<int, std::pair<bool, std::string>> pieces;  // percent-encoded or not, text
  each_parameter(value, [&](const std::string& key, std::string text) {
    if (!key.starts_with(wanted)) return;
    const std::string_view rest = std::string_view(key).substr(wanted.size());
    if (rest.empty()) {
      if (!whole) whole = std::move(text);
      return;
    }
    const int index = piece_number(rest);
    // Each piece keeps its own flag, because encoded and literal pieces may be mixed; a "%20" in a
    // literal piece stays as it is.
    if (index >= 0 && !pieces.contains(index)) pieces[index] = {rest.ends_with('*'), std::move(text)};
  });
  // The first piece carries the set: "charset'language'text".
  std::string first = whole ? *whole : "";
  if (!whole) {
    // Without an unnumbered value, piece 0 must exist and be marked as encoded, since only then
    // does it name a charset.
    if (!pieces.contains(0) || !pieces[0].first) return std::nullopt;
    first = pieces[0].second;
  }
  const std::size_t set_end = first.find('\'');
  // In "utf-8'en'a%20b" the quotes are at 5 and 8, so the charset is "utf-8" and the text starts
  // at 9. Charset and language may be empty, but both quotes must be there.
  const std::size_t language_end = set_end == std::string::npos ? set_end : first.find('\'', set_end + 1);
  if (language_end == std::string::npos) return std::nullopt;
  EncodedParameter out{first.substr(0, set_end), percent_decode_bytes(std::string_view(first).substr(language_end + 1))};
  // The unnumbered form wins over any pieces.
  if (whole) return out;
  for (const auto& [index, piece] : pieces) {
    // Piece 0 is already in out, without its charset and language.
    if (index == 0) continue;
    out.bytes += piece.first ? percent_decode_bytes(piece.second) : piece.second;
  }
  return out;
}

}  // namespace tovra::mime
