#pragma once
// Reading the `to_json` column of envelope rows. The cache writes it itself,
// always as json::compact of the contact list:
//   [{"name":"…","address":"…"},…]
// with no white space and only the escapes compact writes. Every page of
// messages reads one per row, so that form is read by a small scanner; any
// other text goes through the strict contact reader, which decides what it
// holds and words the error.

#include <optional>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "message/contact.hpp"

namespace tovra {

// Exactly what deserialize_message_contacts gives for the same text.
Result<std::vector<MessageContact>> read_stored_contacts(std::string_view text);

namespace cache_detail {

// The contacts when text is in the form the cache writes (see above, and also
// \/ and \u escapes below U+0080); nullopt for anything else, well-formed or
// not, which the caller hands to the strict reader.
std::optional<std::vector<MessageContact>> scan_stored_contacts(std::string_view text);

}  // namespace cache_detail
}  // namespace tovra
