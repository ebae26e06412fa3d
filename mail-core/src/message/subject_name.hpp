#pragma once
// File-name pieces made from message text (archive entry slugs, PDF export
// names). Every character that is not a letter or digit of any script, nor
// "-", becomes the replacement, so the result never holds a path separator, a
// dot, a control character or any other character a file system treats
// specially: it is always safe inside one file name.

#include <string>
#include <string_view>

namespace tovra {

// The subject reduced to a name piece: letters, digits and "-" stay, a space
// stays a space, anything else becomes `replacement` (which must be ASCII);
// runs of spaces become one, none at either end; cut to max_chars characters
// and trimmed again. Bytes that are not UTF-8 count as replaced characters.
std::string subject_name_part(std::string_view subject, char replacement, std::size_t max_chars = 60);

}  // namespace tovra
