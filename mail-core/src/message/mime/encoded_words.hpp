#pragma once
// Encoded words of RFC 2047 ("=?utf-8?b?...?=") in an unfolded header value,
// read one by one: mail programs split long texts into many words, pad each
// base64 word and cut between the bytes of one character, so each word is
// decoded on its own and the bytes of adjacent words in one character set
// are joined before they are turned into UTF-8.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tovra::mime {

// A blank or line break of a folded header value.
bool is_folding_blank(char c);

// Turns a run of text outside encoded words into UTF-8.
using PlainText = std::function<std::string(std::string_view)>;

// The value with its encoded words decoded. Blanks between two encoded words
// are dropped, all other text is kept as PlainText gives it (by default:
// well-formed UTF-8 as it is, other bytes as U+FFFD). A word in an unknown
// character set keeps what of its bytes is UTF-8; a word that does not
// decode is kept as written. Line breaks and other control characters a word
// decodes to read as spaces.
std::string decode_encoded_words(std::string_view value, const PlainText& plain = {});

// Where the value holds encoded words: each span one word or several with
// only blanks between them, from the first "=?" to the last "?=".
struct EncodedRun {
  std::size_t start = 0;
  std::size_t end = 0;
};
std::vector<EncodedRun> encoded_runs(std::string_view value);

}  // namespace tovra::mime
