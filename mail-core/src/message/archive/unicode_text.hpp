#pragma once
// File-name pieces made from message text (archive entry slugs, PDF export
// names). Every character that is not a letter or digit of any script, nor
// "-", becomes the replacement, so the result never holds a path separator, a
// dot, a control character or any other character a file system treats
// specially: it is always safe inside one file name.

#include <string>
#include <string_view>

namespace tovra {

// A letter or digit of any script: Unicode Alphabetic, or a number of the
// general categories Nd, Nl and No.
bool is_letter_or_digit(char32_t c);

// The subject reduced to a name piece: letters, digits and "-" stay, a space
// stays a space, anything else becomes `replacement` (which must be ASCII);
// runs of spaces become one, none at either end; cut to max_chars characters
// and trimmed again. Bytes that are not UTF-8 count as replaced characters.
std::string subject_name_part(std::string_view subject, char replacement, std::size_t max_chars = 60);

// The text with every byte that is not part of well-formed UTF-8 replaced by
// U+FFFD, so that it can be stored in JSON and read back unchanged.
std::string to_valid_utf8(std::string_view text);

}  // namespace tovra
