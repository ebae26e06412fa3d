#pragma once
// Reads a piece of an inline style the way a browser's CSS tokenizer does
// (escapes, comments, strings, url() tokens, blocks), so that the style rules
// judge what the browser will see rather than the raw spelling.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovra {

// What a declaration value holds, as the browser would read it.
struct CssValueFacts {
  // Ends outside any string, comment, url() or block and holds no `;` of its
  // own, so the declaration written after it starts where the browser will
  // start reading it.
  bool self_contained = true;
  // Calls something that fetches a resource: url(), image-set(), image() or
  // src(), in any letter case or escaped spelling, vendor prefixes included.
  bool loads_resource = false;
  // Holds an IE expression(), which once ran script from CSS.
  bool has_expression = false;
  // Calls var(), env() or attr(), which the browser replaces with text from
  // elsewhere, of any length.
  bool substitutes = false;
  // The addresses given to those resource calls, escapes decoded.
  std::vector<std::string> urls;
};

CssValueFacts inspect_css_value(std::string_view value);

// The property name a browser reads from the text before a declaration's
// ":": one identifier (escapes decoded, comments and blanks around it
// dropped), lower-cased. Anything else is no property, and so is a name that,
// decoded, holds more than ASCII letters, digits, "-" and "_".
std::optional<std::string> css_property_name(std::string_view text);

// The text with each comment replaced by one blank, as the browser reads a
// value: strings and escaped characters are kept as they are, and a comment
// left open runs to the end.
std::string css_without_comments(std::string_view text);

// The first `most` items of a comma-separated list (a font list): the text
// before the comma that would start the next, or the whole value. Commas in
// strings, comments and brackets separate nothing.
std::string_view css_first_items(std::string_view value, std::size_t most);

// A property name without its vendor prefix: "-webkit-transform" -> "transform".
std::string_view without_vendor_prefix(std::string_view name);

}  // namespace tovra
