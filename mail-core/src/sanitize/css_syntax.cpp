/*
 * Decodes a piece of inline CSS into code points, cuts it into simplified tokens and answers
 * questions about the result. inspect_css_value and css_property_name each run one Tokenizer to
 * its end and only then ask broken(), because the flag is set while tokens are being read.
 * css_without_comments and css_first_items walk the raw bytes instead, since they hand back text
 * as it was written. They repeat the tokenizer's handling of quotes, escapes and comments in
 * small, so a change to one reading may be needed in the other.
 */
#include "sanitize/css_syntax.hpp"

#include <array>

#include "common/hex.hpp"
#include "common/text.hpp"
#include "common/utf8.hpp"

namespace tovra {
namespace {

// Lies above 0x10FFFF, so it equals no Unicode code point. It is also above 0x80, which is why
// is_ident_start has to exclude it by name.
constexpr char32_t kEnd = 0xFFFFFFFF;
constexpr char32_t kReplacement = 0xFFFD;

// Numbers, hashes, at-keywords, "-->" and lone delimiters all become Other, because the functions
// below only need to know that something was there.
enum class TokenType {
  Ident, Function, Url, String, Whitespace, Semicolon, Open, Close, Other
};

struct Token {
  TokenType type = TokenType::Other;
  std::string value;  // decoded name, string or address; the bracket for Open/Close
};

// The input stream after CSS preprocessing: CR LF, CR and FF become LF, NUL
// and broken UTF-8 become U+FFFD.
std::u32string preprocess(std::string_view text) {
  std::u32string out;
  // A code point takes at least one byte of UTF-8, so the byte count is enough room.
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    std::size_t length = 0;
    char32_t c = decode_utf8(text, at, length);
    at += length;
    if (c == '\r') {
      if (at < text.size() && text[at] == '\n') ++at;
      c = '\n';
    } else if (c == '\f') {
      c = '\n';
    } else if (c == 0) {
      c = kReplacement;
    }
    out += c;
  }
  return out;
}

// The range test comes before the cast, which would otherwise cut U+0141 down to 0x41 and take it
// for the digit "A".
bool is_hex(char32_t c) { return c < 0x80 && hex_value(static_cast<char>(c)) >= 0; }
bool is_digit(char32_t c) { return c >= '0' && c <= '9'; }
bool is_letter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// Without the kEnd test name() would not stop at the end of the input: take() returns kEnd there
// without moving on.
bool is_ident_start(char32_t c) { return c != kEnd && (is_letter(c) || c == '_' || c >= 0x80); }
bool is_ident_char(char32_t c) { return is_ident_start(c) || is_digit(c) || c == '-'; }
bool is_blank(char32_t c) { return c == '\n' || c == '\t' || c == ' '; }
bool is_non_printable(char32_t c) { return c <= 0x08 || c == 0x0B || (c >= 0x0E && c <= 0x1F) || c == 0x7F; }

// A single forward pass over the preprocessed text, with one or more characters of lookahead
// through peek(). run() uses the input up, so each text needs its own Tokenizer.
class Tokenizer {
 public:
  explicit Tokenizer(std::string_view text) : input_(preprocess(text)) {}

  // Every token; sets broken() when the text ends inside a string, comment,
  // escape or url(), or holds a string or url() the browser would reject.
  std::vector<Token> run() {
    std::vector<Token> tokens;
    for (;;) {
      skip_comments();
      if (peek() == kEnd) break;
      tokens.push_back(next_token());
    }
    return tokens;
  }

  bool broken() const { return broken_; }

 private:
  char32_t peek(std::size_t ahead = 0) const {
    return at_ + ahead < input_.size() ? input_[at_ + ahead] : kEnd;
  }
  char32_t take() { return at_ < input_.size() ? input_[at_++] : kEnd; }

  bool valid_escape(std::size_t ahead = 0) const {
    if (peek(ahead) != '\\') return false;
    const char32_t second = peek(ahead + 1);
    return second != '\n' && second != kEnd;
  }

  bool starts_ident(std::size_t ahead = 0) const {
    const char32_t first = peek(ahead);
    if (first == '-') {
      const char32_t second = peek(ahead + 1);
      return is_ident_start(second) || second == '-' || valid_escape(ahead + 1);
    }
    return is_ident_start(first) || valid_escape(ahead);
  }

  // Accepts "5", "-5", ".5" and "+.5", but not "-." or a lone sign, which next_token treats as
  // something else.
  bool starts_number() const {
    std::size_t ahead = 0;
    if (peek() == '+' || peek() == '-') ahead = 1;
    if (is_digit(peek(ahead))) return true;
    return peek(ahead) == '.' && is_digit(peek(ahead + 1));
  }

  void skip_comments() {
    while (peek() == '/' && peek(1) == '*') {
      at_ += 2;
      while (!(peek() == '*' && peek(1) == '/')) {
        if (take() == kEnd) {
          broken_ = true;
          return;
        }
      }
      at_ += 2;
    }
  }

  // After the backslash.
  char32_t escaped() {
    // Reads up to six hexadecimal digits and then one blank that belongs to the escape. "\75 rl("
    // therefore gives 0x75, "u", drops the blank and goes on with "rl(", so the name is "url". A
    // character that is no hexadecimal digit stands for itself.
    if (peek() == kEnd) {
      broken_ = true;
      return kReplacement;
    }
    if (!is_hex(peek())) return take();
    char32_t value = 0;
    for (int i = 0; i < 6 && is_hex(peek()); ++i) {
      const char32_t d = take();
      value = value * 16 + static_cast<char32_t>(hex_value(static_cast<char>(d)));
    }
    if (is_blank(peek())) take();
    if (value == 0 || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) return kReplacement;
    return value;
  }

  // Returns the name with escapes decoded, so comparisons see through any spelling. The calls that
  // ignore the result use it only to move past the characters.
  std::string name() {
    std::string out;
    for (;;) {
      if (is_ident_char(peek())) {
        append_utf8(out, take());
      } else if (valid_escape()) {
        take();
        append_utf8(out, escaped());
      } else {
        return out;
      }
    }
  }

  Token string_token(char32_t quote) {
    Token token{TokenType::String, {}};
    for (;;) {
      const char32_t c = take();
      if (c == quote) return token;
      if (c == kEnd || c == '\n') {
        // Unclosed at the end, or cut by a line break (a bad string).
        broken_ = true;
        // The line break is put back so that the next token is Whitespace and reading resumes on
        // the new line.
        if (c == '\n') --at_;
        return token;
      }
      if (c == '\\') {
        if (peek() == kEnd) {
          broken_ = true;
        } else if (peek() == '\n') {
          // A backslash before a line break continues the string and adds nothing to its value.
          take();
        } else {
          append_utf8(token.value, escaped());
        }
        continue;
      }
      append_utf8(token.value, c);
    }
  }

  // Swallows the rest of a malformed url() up to its ")", so that the remains are not read as
  // tokens of their own. Escapes are consumed whole, which keeps "\)" from ending it early.
  void skip_bad_url() {
    broken_ = true;
    for (;;) {
      if (valid_escape()) {
        take();
        escaped();
        continue;
      }
      const char32_t c = take();
      if (c == ')' || c == kEnd) return;
    }
  }

  // Called with "url(" already taken. Blanks are allowed around the address but not within it:
  // "url( a.png )" gives "a.png", while "url(a b)" goes to skip_bad_url with "a" as the value.
  Token url_token() {
    Token token{TokenType::Url, {}};
    while (is_blank(peek())) take();
    for (;;) {
      const char32_t c = take();
      if (c == ')') return token;
      if (c == kEnd) {
        broken_ = true;
        return token;
      }
      if (is_blank(c)) {
        while (is_blank(peek())) take();
        if (peek() == ')') {
          take();
        } else {
          skip_bad_url();
        }
        return token;
      }
      if (c == '"' || c == '\'' || c == '(' || is_non_printable(c)) {
        skip_bad_url();
        return token;
      }
      if (c == '\\') {
        if (peek() == '\n' || peek() == kEnd) {
          skip_bad_url();
          return token;
        }
        append_utf8(token.value, escaped());
        continue;
      }
      append_utf8(token.value, c);
    }
  }

  // The comparison uses the decoded name, so an escaped "url" is recognised too. A quoted address
  // makes url( an ordinary Function, and its string arrives as a separate token that
  // inspect_css_value collects from inside the block. An unquoted one becomes a single Url token,
  // closing bracket included.
  Token ident_like() {
    std::string ident = name();
    if (ascii_lower(ident) == "url" && peek() == '(') {
      take();
      while (is_blank(peek()) && is_blank(peek(1))) take();
      const char32_t next = is_blank(peek()) ? peek(1) : peek();
      if (next == '"' || next == '\'') return {TokenType::Function, std::move(ident)};
      return url_token();
    }
    if (peek() == '(') {
      take();
      return {TokenType::Function, std::move(ident)};
    }
    return {TokenType::Ident, std::move(ident)};
  }

  void number() {
    if (peek() == '+' || peek() == '-') take();
    while (is_digit(peek())) take();
    if (peek() == '.' && is_digit(peek(1))) {
      take();
      while (is_digit(peek())) take();
    }
    const char32_t e = peek();
    if (e == 'e' || e == 'E') {
      // Only a digit after the "e" makes an exponent: "1e3" is taken whole, whereas in "1em" the
      // "m" fails the test and "em" is read below as the unit.
      const std::size_t skip = (peek(1) == '+' || peek(1) == '-') ? 2 : 1;
      if (is_digit(peek(skip))) {
        at_ += skip;
        while (is_digit(peek())) take();
      }
    }
    // The unit belongs to the number, so "10px" is one Other token and does not leave an Ident
    // behind.
    if (starts_ident()) {
      name();
    } else if (peek() == '%') {
      take();
    }
  }

  // Consumes at least one character on every path, which is what lets the loop in run() end.
  Token next_token() {
    const char32_t c = peek();
    if (is_blank(c)) {
      while (is_blank(peek())) take();
      return {TokenType::Whitespace, {}};
    }
    if (c == '"' || c == '\'') {
      take();
      return string_token(c);
    }
    if (is_digit(c) || ((c == '+' || c == '-' || c == '.') && starts_number())) {
      number();
      return {};
    }
    // Has to come before starts_ident(), which would accept the leading "--" as the start of a
    // name.
    if (c == '-' && peek(1) == '-' && peek(2) == '>') {
      at_ += 3;
      return {};
    }
    if (starts_ident()) return ident_like();
    take();
    switch (c) {
      case '(': return {TokenType::Open, "("};
      case '[': return {TokenType::Open, "["};
      case '{': return {TokenType::Open, "{"};
      case ')': return {TokenType::Close, ")"};
      case ']': return {TokenType::Close, "]"};
      case '}': return {TokenType::Close, "}"};
      case ';': return {TokenType::Semicolon, {}};
      case '\\':
        // A backslash before a line break or at the very end escapes nothing;
        // at the end it would escape the ";" written after this value.
        if (peek() == kEnd) broken_ = true;
        return {};
      case '#':
        // The name is read and dropped so that "#fff" is one Other token. Left unread, "fff" would
        // show up as an Ident.
        if (is_ident_char(peek()) || valid_escape()) name();
        return {};
      case '@':
        if (starts_ident()) name();
        return {};
      default: return {};
    }
  }

  std::u32string input_;
  // Stays at or below input_.size(): take() stops there, and the larger steps follow a peek() at
  // the characters they skip.
  std::size_t at_ = 0;
  // Once set it stays set, whatever is read afterwards.
  bool broken_ = false;
};

char closer_of(std::string_view opener) {
  return opener == "(" ? ')' : opener == "[" ? ']' : '}';
}

std::string function_kind(const std::string& name) {
  // Lower-casing comes first so that "-WebKit-Image-Set" becomes "image-set". The result is copied
  // because the view points into a temporary that ends with this statement.
  return std::string(without_vendor_prefix(ascii_lower(name)));
}

bool fetches_resource(std::string_view kind) {
  // Names must have gone through function_kind. "url" is listed for the quoted form, as the
  // unquoted one is a Url token.
  static constexpr std::array<std::string_view, 4> kFetching = {"url", "image-set", "image", "src"};
  for (auto fetching : kFetching) {
    if (kind == fetching) return true;
  }
  return false;
}

// The name is written back decoded, so it must read back as that one name:
// an escaped ":", ";" or bracket would end it early and start a declaration
// the sender chose, and characters outside ASCII names would change when the
// page is parsed.
bool reads_back_as_itself(const std::string& name) {
  for (char c : name) {
    if (!is_letter(c) && !is_digit(c) && c != '-' && c != '_') return false;
  }
  // Allowed characters alone are not enough: "\31 a" decodes to "1a", which passes the loop above
  // but reads back as a number with a unit, not as an identifier.
  Tokenizer tokenizer(name);
  const std::vector<Token> tokens = tokenizer.run();
  return tokens.size() == 1 && tokens.front().type == TokenType::Ident && tokens.front().value == name;
}

}  // namespace

std::string_view without_vendor_prefix(std::string_view name) {
  // A custom property such as "--main-color" has no vendor prefix and is returned whole. So are
  // "-moz", with no second dash, and "-webkit-", with nothing after it.
  if (name.size() < 3 || name[0] != '-' || name[1] == '-') return name;
  const std::size_t second = name.find('-', 1);
  if (second == std::string_view::npos || second + 1 >= name.size()) return name;
  return name.substr(second + 1);
}

std::string css_without_comments(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  char quote = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    // Copied as a pair before quotes and slashes are looked at, so an escaped quote neither opens
    // nor closes a string.
    if (c == '\\' && at + 1 < text.size()) {
      out += c;
      out += text[++at];
    } else if (quote != 0) {
      out += c;
      // A line break ends a string as the browser reads it.
      if (c == quote || c == '\n') quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
      out += c;
    } else if (c == '/' && at + 1 < text.size() && text[at + 1] == '*') {
      const std::size_t close = text.find("*/", at + 2);
      at = close == std::string_view::npos ? text.size() : close + 1;
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

// The result is a view into `value` and lives no longer than it. With `most` at 2, "a, b, c" is
// cut at the second comma to "a, b". With `most` at 0 the first item is still returned.
std::string_view css_first_items(std::string_view value, std::size_t most) {
  std::size_t items = 1;
  std::size_t depth = 0;
  char quote = 0;
  for (std::size_t at = 0; at < value.size(); ++at) {
    const char c = value[at];
    if (c == '\\') {
      ++at;
    } else if (quote != 0) {
      // A line break ends a string as the browser reads it.
      if (c == quote || c == '\n' || c == '\r' || c == '\f') quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '/' && at + 1 < value.size() && value[at + 1] == '*') {
      const std::size_t close = value.find("*/", at + 2);
      // An open comment swallows the rest, so no later comma can separate items.
      if (close == std::string_view::npos) break;
      at = close + 1;
    } else if (c == '(' || c == '[' || c == '{') {
      ++depth;
    } else if ((c == ')' || c == ']' || c == '}') && depth > 0) {
      // The test for depth above zero keeps a stray closer from wrapping the unsigned count, after
      // which commas would no longer be seen as top-level.
      --depth;
    } else if (c == ',' && depth == 0 && ++items > most) {
      return value.substr(0, at);
    }
  }
  return value;
}

// Walks the tokens with a stack of open blocks. The resource flag is inherited by nested blocks,
// so a string counts as an address at any depth inside a fetching call: image-set("a.png" 1x)
// records "a.png".
CssValueFacts inspect_css_value(std::string_view value) {
  Tokenizer tokenizer(value);
  const std::vector<Token> tokens = tokenizer.run();
  CssValueFacts facts;
  facts.self_contained = !tokenizer.broken();
  // Open blocks; for each, whether it is a resource call (or inside one).
  struct Block {
    char closer;
    bool in_resource;
  };
  std::vector<Block> open;
  for (const Token& token : tokens) {
    const bool in_resource = !open.empty() && open.back().in_resource;
    switch (token.type) {
      case TokenType::Url:
        facts.loads_resource = true;
        // Opens no block, since the token already includes its ")".
        facts.urls.push_back(token.value);
        break;
      case TokenType::Function: {
        const std::string kind = function_kind(token.value);
        const bool fetching = fetches_resource(kind);
        facts.loads_resource = facts.loads_resource || fetching;
        facts.has_expression = facts.has_expression || kind == "expression";
        facts.substitutes = facts.substitutes || kind == "var" || kind == "env" || kind == "attr";
        open.push_back({')', in_resource || fetching});
        break;
      }
      case TokenType::String:
        // Strings elsewhere, such as a quoted font name, are not addresses.
        if (in_resource) facts.urls.push_back(token.value);
        break;
      case TokenType::Open:
        open.push_back({closer_of(token.value), in_resource});
        break;
      case TokenType::Close:
        // A closer that ends no block is a stray the browser may read differently.
        if (open.empty()) {
          facts.self_contained = false;
        } else if (open.back().closer == token.value[0]) {
          // A closer of the wrong kind is ignored: in "(]" the round bracket stays open and the
          // check after the loop reports it.
          open.pop_back();
        }
        break;
      case TokenType::Semicolon:
        // Inside brackets a semicolon ends no declaration, so only a top-level one counts.
        if (open.empty()) facts.self_contained = false;
        break;
      default: break;
    }
  }
  // A block left open would swallow the declarations written after this value.
  if (!open.empty()) facts.self_contained = false;
  return facts;
}

// Empty or blank text gives nothing, because `found` is never set. " \63olor " gives "color": 0x63
// is "c", and the blanks around it are skipped.
std::optional<std::string> css_property_name(std::string_view text) {
  Tokenizer tokenizer(text);
  const std::vector<Token> tokens = tokenizer.run();
  if (tokenizer.broken()) return std::nullopt;
  std::optional<std::string> found;
  for (const Token& token : tokens) {
    if (token.type == TokenType::Whitespace) continue;
    // Rejects both a token that is no identifier and a second identifier, as in "a b".
    if (token.type != TokenType::Ident || found) return std::nullopt;
    found = ascii_lower(token.value);
  }
  if (found && !reads_back_as_itself(*found)) return std::nullopt;
  return found;
}

}  // namespace tovra
