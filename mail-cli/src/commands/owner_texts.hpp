#pragma once
// Texts an account's owner wrote in the desktop program (AI instructions,
// signatures), which keep a plain-text and an HTML form.

#include <iosfwd>
#include <string>
#include <string_view>

namespace tovra::cli {

// The plain text as written when it holds more than white space, else the
// text made from the HTML.
std::string plain_instructions(const std::string& text, const std::string& html);

// Each line of the text (split at line feeds, a final carriage return
// dropped) after two blanks; nothing for an empty text.
void print_indented(std::string_view text, std::ostream& out);

}  // namespace tovra::cli
