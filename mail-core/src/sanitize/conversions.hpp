#pragma once
// The shared text conversions: escaping text for HTML, showing a plain-text
// body as HTML, and reducing HTML to readable plain text. All are pure and
// accept any input.

#include <string>
#include <string_view>

#include "sanitize/shown_characters.hpp"

namespace tovra {

// Replaces & < > " ' with their character references and nothing else.
std::string escape_html(std::string_view text);

// Characters in a row without white space after which a line may break.
inline constexpr std::size_t kLongWordRun = 200;

// What the text laid out so far leaves open for the text after it.
struct TextRun {
  std::size_t letters = 0;  // characters since the last place a line may break
  ClusterState clusters;
};

// Appends text escaped as escape_html does, with a <wbr> wherever a run
// without white space reaches kLongWordRun characters: a browser that has to
// break a long word to fit the page takes minutes for a word of megabytes,
// and none at all where it may break. No break goes inside a character or
// before a mark that joins the character in front of it. Marks and
// bidirectional controls past the bounds of shown_characters.hpp are left
// out. `run` carries the counts from one call to the next. Where white space
// may not be laid out as a place to break, `spaces_break` is false and it
// counts as a character.
void append_text_with_breaks(std::string& out, std::string_view text, TextRun& run, bool spaces_break = true);

// A plain-text body as the reading pane shows it: `mail-plain` wrappers of
// up to 500 lines each (white space preserved by the front end), quoted
// lines gathered into one quote block per run, web and e-mail addresses made
// into links, long words given places to break, marks and bidirectional
// controls bounded as in shown_characters.hpp.
std::string plain_text_to_html(std::string_view text);

// A small tolerant scanner (not an HTML parser): drops tags, skips script,
// style, head and title text, breaks lines at a few block tags, decodes a
// handful of character references and tidies blank lines.
std::string html_to_text(std::string_view html);

}  // namespace tovra
