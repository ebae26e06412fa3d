/*
 * Walks a page from left to right, parsing start tags into attributes and checking them against
 * what the policy allows. For a script tag, the src is resolved to an embedded path, and the
 * integrity value found for it is inserted right after the tag name. The text in between is copied
 * unchanged, in stretches. The first problem ends the walk with an error, so a partly sealed page
 * is never returned.
 */
#include "assets/page_scripts.hpp"

#include <cctype>
#include <optional>
#include <vector>

namespace tovra::desktop {
namespace {

char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// Only the text is lowered, so `word` must be given in lower case. `at` must not lie past the end
// of the text, or the unsigned subtraction wraps around. The check after the word keeps "scripts"
// from matching "script".
bool starts_with_word(std::string_view text, std::size_t at, std::string_view word) {
  if (text.size() - at < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (lower(text[at + i]) != word[i]) return false;
  }
  const std::size_t after = at + word.size();
  return after == text.size() || !std::isalnum(static_cast<unsigned char>(text[after]));
}

struct Attribute {
  std::string name;  // lower case
  // Unset when the tag gives no '=', as in <script defer>; src="" holds an empty string instead.
  std::optional<std::string> value;
};

// The attributes of the start tag whose name ends at `at`, and the offset of
// its closing '>' (npos when the tag never closes).
std::size_t read_attributes(std::string_view html, std::size_t at, std::vector<Attribute>& attributes) {
  auto space = [&](std::size_t i) { return i < html.size() && std::isspace(static_cast<unsigned char>(html[i])); };
  while (at < html.size()) {
    while (space(at) || (at < html.size() && html[at] == '/')) ++at;
    if (at >= html.size()) break;
    if (html[at] == '>') return at;
    Attribute attribute;
    while (at < html.size() && !space(at) && html[at] != '=' && html[at] != '>' && html[at] != '/') {
      attribute.name += lower(html[at++]);
    }
    while (space(at)) ++at;
    // Stepping over the '=' also moves the loop on when the name is empty, as in <a =b>.
    if (at < html.size() && html[at] == '=') {
      ++at;
      while (space(at)) ++at;
      std::string value;
      // A quoted value may hold '>', so the end of the tag cannot be found by a plain search for
      // that character.
      if (at < html.size() && (html[at] == '"' || html[at] == '\'')) {
        const char quote = html[at++];
        const auto end = html.find(quote, at);
        if (end == std::string_view::npos) return std::string_view::npos;
        value = html.substr(at, end - at);
        at = end + 1;
      } else {
        while (at < html.size() && !space(at) && html[at] != '>') value += html[at++];
      }
      attribute.value = std::move(value);
    }
    attributes.push_back(std::move(attribute));
  }
  return std::string_view::npos;
}

// For the page /help/index.html, both app.js and ./app.js give /help/app.js. A "../" is not
// folded, so it stays in the path that is looked up.
std::string resolve(std::string_view page_path, std::string_view src) {
  if (src.starts_with('/')) return std::string(src);
  const auto slash = page_path.rfind('/');
  std::string base(page_path.substr(0, slash == std::string_view::npos ? 0 : slash + 1));
  if (src.starts_with("./")) src.remove_prefix(2);
  return base + std::string(src);
}

}  // namespace

Result<std::string> seal_page_scripts(std::string_view page_path, std::string_view html,
                                      const std::map<std::string, std::string, std::less<>>& integrity_by_path) {
  const std::string page(page_path);
  std::string out;
  // Offset in html up to which the text is already in `out`.
  std::size_t copied = 0;
  for (std::size_t at = html.find('<'); at != std::string_view::npos; at = html.find('<', at + 1)) {
    if (html.substr(at, 4) == "<!--") {
      const auto end = html.find("-->", at + 4);
      if (end == std::string_view::npos) break;
      // Stops on the comment's '>', so the next search begins right after it.
      at = end + 2;
      continue;
    }
    std::size_t name_end = at + 1;
    while (name_end < html.size() && std::isalnum(static_cast<unsigned char>(html[name_end]))) ++name_end;
    // End tags and <!doctype> have no letter or digit right after the '<' and are passed over
    // here.
    if (name_end == at + 1) continue;
    const bool script = starts_with_word(html, at + 1, "script");
    std::vector<Attribute> attributes;
    const auto close = read_attributes(html, name_end, attributes);
    if (close == std::string_view::npos) return fail("The page " + page + " has a tag that never closes.");

    std::optional<std::string> src;
    for (const auto& attribute : attributes) {
      if (attribute.name.size() > 2 && attribute.name.starts_with("on")) {
        return fail("The page " + page + " has an inline event handler (" + attribute.name +
                    "), which the content-security policy refuses.");
      }
      if (script && attribute.name == "integrity") {
        return fail("The page " + page + " gives a script an integrity value of its own; the build writes it.");
      }
      // A src without a value becomes an empty string, so the tag is not mistaken for an inline
      // script below.
      if (script && attribute.name == "src") src = attribute.value.value_or("");
    }
    if (!script) {
      at = close;
      continue;
    }
    if (!src) return fail("The page " + page + " has an inline script, which the content-security policy refuses.");
    const std::string path = resolve(page_path, *src);
    const auto found = integrity_by_path.find(path);
    if (found == integrity_by_path.end()) {
      return fail("The page " + page + " loads the script " + path + ", which the build does not embed.");
    }
    // <script src="app.js"> becomes <script integrity="sha256-…" src="app.js">; the attributes
    // after the name go out with the next stretch.
    out.append(html.substr(copied, name_end - copied));
    out += " integrity=\"" + found->second + "\"";
    copied = name_end;
    at = close;
  }
  out.append(html.substr(copied));
  return out;
}

}  // namespace tovra::desktop
