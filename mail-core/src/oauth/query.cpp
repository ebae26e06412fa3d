#include "oauth/query.hpp"

#include "common/percent.hpp"

namespace tovra {
namespace {

// A piece the browser passed on: "%" escapes as browsers leave them, and a
// piece that is no UTF-8 reads as nothing.
std::string query_piece(std::string_view text) {
  Result<std::string> decoded = percent_decode(text, PercentStrictness::lenient, "The query");
  return decoded ? std::move(decoded).value() : std::string();
}

}  // namespace

std::string encode_query(const QueryPairs& pairs) {
  std::string out;
  for (const auto& [key, value] : pairs) {
    if (!out.empty()) out += '&';
    out += key;
    out += '=';
    out += percent_encode(value);
  }
  return out;
}

std::map<std::string, std::string> parse_query(std::string_view query) {
  std::map<std::string, std::string> pairs;
  while (true) {
    const std::size_t amp = query.find('&');
    const std::string_view piece = query.substr(0, amp);
    if (const std::size_t eq = piece.find('='); eq != std::string_view::npos) {
      std::string value(piece.substr(eq + 1));
      for (char& c : value) {
        if (c == '+') c = ' ';
      }
      pairs.insert_or_assign(query_piece(piece.substr(0, eq)), query_piece(value));
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return pairs;
}

}  // namespace tovra
