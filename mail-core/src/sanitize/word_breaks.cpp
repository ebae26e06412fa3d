#include "sanitize/word_breaks.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "common/text.hpp"
#include "sanitize/css_syntax.hpp"

namespace tovra {
namespace {

// Kept elements a browser lays out as blocks, rows, cells or line breaks.
constexpr std::array<std::string_view, 34> kLineBreaking = {
    "article", "aside", "blockquote", "br",     "caption", "center", "dd",    "div",   "dl",   "dt",    "figcaption",
    "figure",  "footer", "h1",        "h2",     "h3",      "h4",     "h5",    "h6",    "header", "hgroup", "hr",
    "li",      "nav",   "ol",         "p",      "pre",     "table",  "tbody", "td",    "tfoot", "th",    "thead",
    "tr"};

// Kept elements whose content a browser may leave out: a closed details, ruby's fallback parentheses.
constexpr std::array<std::string_view, 2> kMayHide = {"details", "rp"};

// The page folds quotes marked with this class.
constexpr std::string_view kFoldedClass = "mail-quote";

template <std::size_t N>
bool among(const std::array<std::string_view, N>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

struct StyleFacts {
  bool sets_display = false;
  bool may_hide = false;
  bool no_wrap = false;
};

// The style as the sanitiser writes it: "property:value" pairs joined by ";",
// property names decoded and lower case. A value written with an escape is
// taken for the worst.
StyleFacts read_style(std::string_view style) {
  StyleFacts facts;
  std::size_t start = 0;
  while (start < style.size()) {
    std::size_t end = style.find(';', start);
    if (end == std::string_view::npos) end = style.size();
    const std::string_view declaration = style.substr(start, end - start);
    start = end + 1;
    const std::size_t colon = declaration.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string property(without_vendor_prefix(ascii_lower(trim(declaration.substr(0, colon)))));
    const std::string value = ascii_lower(css_without_comments(declaration.substr(colon + 1)));
    const bool escaped = value.find('\\') != std::string::npos;
    if (property == "display") {
      facts.sets_display = true;
      if (escaped || value.find("none") != std::string::npos || value.find("contents") != std::string::npos) {
        facts.may_hide = true;
      }
    } else if (property == "white-space" || property == "text-wrap" || property == "text-wrap-mode" ||
               property == "white-space-collapse") {
      const std::string_view kept = trim(value);
      if (escaped || kept.find("nowrap") != std::string::npos || kept == "pre" || kept.starts_with("pre ")) {
        facts.no_wrap = true;
      }
    } else if (property == "content-visibility") {
      if (trim(value) != "visible") facts.may_hide = true;
    }
  }
  return facts;
}

}  // namespace

BreakFacts break_facts(std::string_view element, std::string_view style, std::string_view class_names) {
  const StyleFacts styled = read_style(style);
  BreakFacts facts;
  facts.may_hide = styled.may_hide || among(kMayHide, element) || class_names.find(kFoldedClass) != std::string_view::npos;
  facts.no_wrap = styled.no_wrap;
  // A kept <wbr> is the very break this count inserts, so it restarts the
  // count as an inserted one does; else a second sanitising would add another.
  const bool breaks = among(kLineBreaking, element) || element == "wbr";
  facts.breaks_line = breaks && !styled.sets_display && !facts.may_hide;
  return facts;
}

}  // namespace tovra
