#pragma once
// The query texts of the browser sign-in: the authorization URL's query going
// out and the redirect's query coming back.

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tovra {

using QueryPairs = std::vector<std::pair<std::string, std::string>>;

// key=value pairs joined by "&": keys as they are, values percent-encoded
// (only A-Z a-z 0-9 - . _ ~ stay; a blank becomes %20).
std::string encode_query(const QueryPairs& pairs);

// The pairs of a query (the text after "?"): a piece without "=" is skipped;
// "+" in a value is a blank; "%" with two hex digits is a byte, any other "%"
// stays; a key or value that does not decode to UTF-8 is empty. A later key
// replaces an earlier one.
std::map<std::string, std::string> parse_query(std::string_view query);

}  // namespace tovra
