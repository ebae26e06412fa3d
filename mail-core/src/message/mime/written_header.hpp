#pragma once
// Header values as we write them: text outside printable ASCII as UTF-8
// base64 encoded words of at most 75 characters, cut only between
// characters, and every line folded to at most 76 characters, so that a
// subject or name without blanks (Chinese, Japanese) stays within the line
// limits readers and servers hold to.

#include <string>
#include <string_view>
#include <vector>

#include "message/contact.hpp"

namespace tovra::mime {

// The value of an unstructured field (Subject) after its "Name:", starting
// with a blank; folds are "\n " (the writer turns line ends into CRLF).
std::string written_text_value(std::string_view field_name, std::string_view text);

// The value of an address field ("Name <address>, address"): names of atoms
// as they are, other ASCII names quoted, any other name as encoded words.
// Entries with neither a name nor an address are left out.
std::string written_address_value(std::string_view field_name, const std::vector<MessageContact>& contacts);

}  // namespace tovra::mime
