#include "sanitize/shadow_bound.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <vector>

#include "common/text.hpp"
#include "sanitize/css_syntax.hpp"

namespace tovra {
namespace {

// Functions that only name a colour: their arguments are numbers.
constexpr std::array<std::string_view, 10> kColourFunctions = {"rgb", "rgba", "hsl",   "hsla",  "hwb",
                                                               "lab", "lch",  "oklab", "oklch", "color"};

// The units a shadow length may be given in, with their size in CSS pixels.
// Units relative to the window or the box are refused: on a large screen
// they are any length.
std::optional<double> pixels_per(std::string_view unit) {
  const std::string lower = ascii_lower(unit);
  if (lower == "px") return 1.0;
  if (lower == "pt") return 4.0 / 3.0;
  if (lower == "em" || lower == "rem") return 16.0;
  return std::nullopt;
}

// One word of a layer: a keyword, a colour or a length within the bound.
bool word_within_bounds(std::string_view word) {
  const unsigned char first = static_cast<unsigned char>(word.front());
  if (word.front() == '#') return true;
  if (const std::size_t open = word.find('('); open != std::string_view::npos) {
    const std::string name = ascii_lower(word.substr(0, open));
    const std::string_view inside = word.substr(open + 1, word.size() - open - 2);
    const bool colour = std::find(kColourFunctions.begin(), kColourFunctions.end(), name) != kColourFunctions.end();
    return colour && word.back() == ')' && inside.find_first_of("()") == std::string_view::npos;
  }
  const bool keyword =
      std::isalpha(first) || (word.front() == '-' && word.size() > 1 && std::isalpha(static_cast<unsigned char>(word[1])));
  if (keyword) {
    return word.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ-") == std::string_view::npos;
  }
  std::string_view number = word;
  if (number.front() == '+') number.remove_prefix(1);
  double amount = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), amount);
  if (error != std::errc() || !std::isfinite(amount)) return false;
  const std::string_view unit(end, static_cast<std::size_t>(number.data() + number.size() - end));
  if (unit.empty()) return amount == 0;
  const std::optional<double> scale = pixels_per(unit);
  return scale && std::fabs(amount) * *scale <= kMaxShadowLength;
}

// The layer's words, split at blanks outside brackets; nothing when a
// bracket is left open or closed twice.
std::optional<std::vector<std::string_view>> layer_words(std::string_view layer) {
  std::vector<std::string_view> words;
  int depth = 0;
  std::size_t start = std::string_view::npos;
  for (std::size_t at = 0; at <= layer.size(); ++at) {
    const char c = at < layer.size() ? layer[at] : ' ';
    if (c == '(') ++depth;
    if (c == ')' && --depth < 0) return std::nullopt;
    const bool blank = depth == 0 && (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f');
    if (blank && start != std::string_view::npos) {
      words.push_back(layer.substr(start, at - start));
      start = std::string_view::npos;
    } else if (!blank && start == std::string_view::npos) {
      start = at;
    }
  }
  if (depth != 0) return std::nullopt;
  return words;
}

// The layers of a shadow list: split at each comma outside brackets.
std::vector<std::string_view> layers_of(std::string_view value) {
  std::vector<std::string_view> layers;
  int depth = 0;
  std::size_t start = 0;
  for (std::size_t at = 0; at < value.size(); ++at) {
    if (value[at] == '(') ++depth;
    if (value[at] == ')') --depth;
    if (value[at] == ',' && depth == 0) {
      layers.push_back(value.substr(start, at - start));
      start = at + 1;
    }
  }
  layers.push_back(value.substr(start));
  return layers;
}

}  // namespace

bool ShadowBudget::take(std::size_t layers) {
  if (layers > left_) return false;
  left_ -= layers;
  return true;
}

std::optional<std::string> bounded_box_shadow(std::string_view value, ShadowBudget* budget) {
  // Escapes and strings have no place in a shadow, and would only hide
  // what the browser reads.
  const std::string kept(trim(css_first_items(value, kMaxShadowLayers)));
  if (kept.find_first_of("\\\"'") != std::string::npos) return std::nullopt;
  const std::string read = css_without_comments(kept);
  std::size_t layers = 0;
  for (std::string_view layer : layers_of(read)) {
    const auto words = layer_words(layer);
    if (!words || words->empty()) return std::nullopt;
    for (const std::string_view word : *words) {
      if (!word_within_bounds(word)) return std::nullopt;
    }
    ++layers;
  }
  // "none" and the like draw nothing.
  if (layers == 1 && split_whitespace(read).size() == 1 && read.find_first_of("0123456789") == std::string::npos) {
    return kept;
  }
  if (budget != nullptr && !budget->take(layers)) return std::nullopt;
  return kept;
}

}  // namespace tovra
