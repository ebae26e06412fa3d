#pragma once
// Address lists in the plain forms nearly all mail uses, read without GMime:
// printable ASCII addresses, bare or in angle brackets after a display name of
// plain words or a simple quoted string, separated by commas. A list in any
// other form (encoded words, comments, groups, routes, escapes, 8-bit bytes,
// folded names) gives none and is left to GMime; for the lists it does read,
// the result is exactly what GMime gives.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "message/contact.hpp"

namespace tovra::mime {

// The contacts of a raw address header value, names as written (the caller
// trims them); none when the value is not plain.
std::optional<std::vector<MessageContact>> read_plain_address_list(std::string_view raw_value);

// The characters of an atom (RFC 5322 atext).
bool is_atom_char(char c);

// The name of a single "name <>" entry, the sender of a bounce, which GMime
// rejects whole; none for any other value.
std::optional<std::string> read_name_of_empty_address(std::string_view raw_value);

}  // namespace tovra::mime
