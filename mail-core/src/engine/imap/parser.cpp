/*
 * Turns the bytes of an IMAP connection into typed responses in two stages. feed appends bytes to
 * a buffer, and next finds where one response ends, stepping over announced literals whose bytes
 * may contain line breaks, then passes that whole frame to parse_response. There a Reader walks
 * the frame with a single position and throws ParseError on bad input, which becomes an error
 * result. One feed can complete several responses, so next has to be called until it gives an
 * empty optional. An error from next is final: it is stored and returned again on every later
 * call.
 */
#include "engine/imap/parser.hpp"

#include <algorithm>
#include <limits>

#include "common/text.hpp"

namespace tovra::imap {
namespace {

// The most capacity the buffer keeps once a frame is done and the bytes still waiting fit in it.
constexpr std::size_t kKeptBufferBytes = 1024 * 1024;

// Used only inside the reader: counts_or_unread catches it for STATUS lines, parse_response for
// everything else.
struct ParseError {
  std::string reason;
};

// Changes ASCII letters only, whatever the locale, so that protocol words can be compared without
// regard to case.
std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// Reads "{digits}" (or "{digits+}") at the end of a line; none when the line
// does not end in a literal announcement. Sizes are parsed with an overflow
// check so a huge number cannot wrap into a small one.
std::optional<std::uint64_t> literal_size_at_end(std::string_view line, bool& malformed) {
  malformed = false;
  if (line.empty() || line.back() != '}') return std::nullopt;
  std::size_t open = line.rfind('{');
  if (open == std::string_view::npos) return std::nullopt;
  std::string_view digits = line.substr(open + 1, line.size() - open - 2);
  // The "+" marks a literal sent without waiting for a go-ahead; the size reads the same.
  if (!digits.empty() && digits.back() == '+') digits.remove_suffix(1);
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    // A line may simply end in a brace, as in "{abc}", so this is ordinary text and not an error.
    return std::nullopt;
  }
  // Nineteen nines still fit in 64 bits, whose maximum is about 1.8e19, while twenty digits may
  // not. This bound is what lets the loop below go without a check of its own.
  if (digits.size() > 19) {
    malformed = true;
    return std::nullopt;
  }
  std::uint64_t value = 0;
  for (char c : digits) value = value * 10 + static_cast<std::uint64_t>(c - '0');
  return value;
}

// A recursive-descent reader over one whole response. Every grammar rule it
// needs is one member; each throws ParseError with the reason on bad input.
class Reader {
 public:
  // Keeps a view of the text and a reference to the limits, so both must outlive the reader.
  Reader(std::string_view text, const ParserLimits& limits) : s_(text), limits_(limits) {}

  // The first character decides the kind: "+" is a continuation, "*" is untagged data, and
  // anything else is the tag that ends a command, which only a status word may follow.
  Response response() {
    if (peek() == '+') {
      ++pos_;
      // The space is optional, so a bare "+" is accepted with empty text.
      if (peek() == ' ') ++pos_;
      return Continuation{rest_of_line()};
    }
    if (peek() == '*') {
      ++pos_;
      sp();
      return untagged();
    }
    std::string tag = token(false);
    if (tag.empty()) fail("a tag, '*' or '+'");
    sp();
    StatusResponse status = status_response(upper(token(false)));
    status.tag = std::move(tag);
    return status;
  }

 private:
  std::string_view s_;
  std::size_t pos_ = 0;
  const ParserLimits& limits_;
  // The number of lists open at the moment, kept by enter and leave.
  std::size_t depth_ = 0;

  [[noreturn]] void fail(std::string_view expected) const {
    throw ParseError{"expected " + std::string(expected) + " at offset " + std::to_string(pos_)};
  }

  // The end of the text reads as a NUL, so the loops that wait for ")" do not run past it: the
  // next rule they call finds nothing to read and fails.
  char peek() const { return pos_ < s_.size() ? s_[pos_] : '\0'; }
  bool at_line_end() const { return s_.substr(pos_, 2) == "\r\n"; }

  void expect(char c, std::string_view what) {
    if (peek() != c) fail(what);
    ++pos_;
  }
  void sp() { expect(' ', "a space"); }

  // skip_value calls itself for each nested list, so this limit also bounds how much stack a
  // response can use.
  void enter() {
    if (++depth_ > limits_.max_depth) {
      throw ParseError{"lists nested deeper than " + std::to_string(limits_.max_depth) + " levels"};
    }
  }
  void leave() { --depth_; }

  std::string rest_of_line() {
    // Stops in front of the CRLF and leaves it unread, because line_end still looks for it.
    std::size_t end = s_.find("\r\n", pos_);
    if (end == std::string_view::npos) fail("the end of the line");
    std::string text(s_.substr(pos_, end - pos_));
    pos_ = end;
    return text;
  }

  // An atom-like run: flags ("\Seen", "\*"), keywords, tags, numbers. With
  // brackets_end, ']' ends it (inside response codes).
  std::string token(bool brackets_end) {
    std::size_t begin = pos_;
    while (pos_ < s_.size()) {
      unsigned char c = static_cast<unsigned char>(s_[pos_]);
      if (c <= ' ' || c == 0x7f || c == '(' || c == ')' || c == '{' || c == '"') break;
      // "[" ends it as well, so "BODY[TEXT]" gives "BODY" and fetch_item finds the section still
      // ahead.
      if (brackets_end && (c == ']' || c == '[')) break;
      ++pos_;
    }
    return std::string(s_.substr(begin, pos_ - begin));
  }

  std::uint64_t number64() {
    std::size_t begin = pos_;
    std::uint64_t value = 0;
    while (peek() >= '0' && peek() <= '9') {
      std::uint64_t digit = static_cast<std::uint64_t>(peek() - '0');
      // Tested before multiplying, so value never wraps. With 1844674407370955161 read so far, a 5
      // gives exactly the 64-bit maximum and passes, while a 6 is refused.
      if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) fail("a smaller number");
      value = value * 10 + digit;
      ++pos_;
    }
    if (pos_ == begin) fail("a number");
    return value;
  }

  std::uint32_t number32() {
    std::uint64_t value = number64();
    if (value > std::numeric_limits<std::uint32_t>::max()) fail("a 32-bit number");
    return static_cast<std::uint32_t>(value);
  }

  std::string quoted() {
    expect('"', "a quoted string");
    std::string out;
    for (;;) {
      char c = peek();
      if (c == '"') {
        ++pos_;
        return out;
      }
      // A raw line break or NUL cannot stand in a quoted string; text holding one has to come as a
      // literal.
      if (c == '\0' || c == '\r' || c == '\n') fail("the end of the quoted string");
      if (c == '\\') {
        ++pos_;
        c = peek();
        if (c != '\\' && c != '"') fail("'\\' or '\"' after a backslash");
      }
      out.push_back(c);
      ++pos_;
    }
  }

  std::string literal() {
    if (peek() == '~') ++pos_;  // literal8 (BINARY)
    expect('{', "a literal");
    std::uint64_t size = number64();
    if (peek() == '+') ++pos_;
    expect('}', "'}'");
    if (!at_line_end()) fail("CRLF after the literal size");
    pos_ += 2;
    // next applies the same limit while framing, but parse_response can also be called directly
    // with a frame of its own.
    if (size > limits_.max_literal) {
      throw ParseError{"literal of " + std::to_string(size) + " bytes is over the limit of " +
                       std::to_string(limits_.max_literal)};
    }
    // Compares with what is left instead of adding size to pos_, a sum that could overflow.
    if (size > s_.size() - pos_) fail("the rest of the literal");
    std::string out(s_.substr(pos_, static_cast<std::size_t>(size)));
    pos_ += static_cast<std::size_t>(size);
    return out;
  }

  // NIL counts only when a space, ")", CR or the end follows, so an atom that merely starts with
  // those letters is not cut short.
  bool nil_follows() const {
    return s_.size() - pos_ >= 3 && upper(s_.substr(pos_, 3)) == "NIL" &&
           (pos_ + 3 == s_.size() || s_[pos_ + 3] == ' ' || s_[pos_ + 3] == ')' || s_[pos_ + 3] == '\r');
  }

  // NIL gives no value, which stays distinct from the empty string "".
  std::optional<std::string> nstring() {
    if (nil_follows()) {
      pos_ += 3;
      return std::nullopt;
    }
    return string();
  }

  std::string string() {
    if (peek() == '"') return quoted();
    if (peek() == '{' || peek() == '~') return literal();
    fail("a string");
  }

  std::string astring() {
    // "~" is not checked here as it is in string(), because an unquoted folder name may start with
    // it. NIL has no special meaning either and is read as a name.
    if (peek() == '"' || peek() == '{') return string();
    std::string atom = token(false);
    if (atom.empty()) fail("a string or atom");
    return atom;
  }

  std::vector<std::string> flag_list() {
    expect('(', "'('");
    enter();
    std::vector<std::string> flags;
    // "()" gives an empty list. Exactly one space must stand between flags, and none after the
    // opening bracket.
    while (peek() != ')') {
      if (!flags.empty()) sp();
      std::string flag = token(false);
      if (flag.empty()) fail("a flag");
      flags.push_back(std::move(flag));
    }
    ++pos_;
    leave();
    return flags;
  }

  // Any value, read and dropped: lists, strings, literals, atoms with their
  // brackets (BODYSTRUCTURE, ENVELOPE, MODSEQ and extensions we do not read).
  void skip_value() {
    // The value has to be read by the same rules as one that is kept, since a literal or quoted
    // string may contain brackets and spaces that would otherwise end it early.
    char c = peek();
    if (c == '(') {
      ++pos_;
      enter();
      bool first = true;
      while (peek() != ')') {
        if (!first) sp();
        first = false;
        skip_value();
      }
      ++pos_;
      leave();
      return;
    }
    if (c == '"') {
      quoted();
      return;
    }
    if (c == '{' || c == '~') {
      literal();
      return;
    }
    std::size_t begin = pos_;
    while (pos_ < s_.size()) {
      char t = s_[pos_];
      if (t == ' ' || t == ')' || t == '\r' || t == '(' || t == '"') break;
      if (t == '[') {
        // Jumps over the whole bracket, so the spaces and parentheses in "BODY[HEADER.FIELDS
        // (DATE)]" do not end the atom.
        std::size_t close = s_.find(']', pos_);
        if (close == std::string_view::npos) fail("']'");
        pos_ = close + 1;
        continue;
      }
      ++pos_;
    }
    if (pos_ == begin) fail("a value");
  }

  void line_end() {
    if (!at_line_end()) fail("the end of the response");
  }

  std::optional<ResponseCode> response_code() {
    // Without "[" nothing is consumed, and the caller reads the whole line as text.
    if (peek() != '[') return std::nullopt;
    ++pos_;
    ResponseCode code;
    code.name = upper(token(true));
    if (code.name.empty()) fail("a response code");
    if (peek() == ' ') {
      ++pos_;
      std::size_t begin = pos_;
      int parens = 0;
      // Only a "]" outside parentheses ends the argument, which is kept as raw text:
      // "[PERMANENTFLAGS (\Seen \*)]" gives the argument "(\Seen \*)".
      while (pos_ < s_.size() && !(peek() == ']' && parens == 0)) {
        if (peek() == '\r') fail("']'");
        if (peek() == '(') ++parens;
        if (peek() == ')') --parens;
        ++pos_;
      }
      code.argument = std::string(s_.substr(begin, pos_ - begin));
    }
    expect(']', "']'");
    if (peek() == ' ') ++pos_;
    return code;
  }

  StatusResponse status_response(const std::string& word) {
    // Shared by tagged and untagged replies. The tag is not set here; response fills it in
    // afterwards.
    StatusResponse status;
    if (word == "OK") status.condition = Condition::ok;
    else if (word == "NO") status.condition = Condition::no;
    else if (word == "BAD") status.condition = Condition::bad;
    else if (word == "PREAUTH") status.condition = Condition::preauth;
    else if (word == "BYE") status.condition = Condition::bye;
    else fail("OK, NO, BAD, PREAUTH or BYE");
    // The text is optional, so "OK" directly before the CRLF is accepted.
    if (peek() == ' ') {
      ++pos_;
      status.code = response_code();
      status.text = rest_of_line();
    }
    line_end();
    return status;
  }

  Response untagged() {
    // A leading digit means the number comes before the word, as in "12 EXISTS".
    if (peek() >= '0' && peek() <= '9') return numbered(number32());
    std::string word = upper(token(false));
    if (word == "OK" || word == "NO" || word == "BAD" || word == "PREAUTH" || word == "BYE") {
      return status_response(word);
    }
    if (word == "CAPABILITY") {
      CapabilityData data;
      while (peek() == ' ') {
        ++pos_;
        std::string capability = token(false);
        // A space at the end of the line gives an empty token, which is dropped and not refused.
        if (!capability.empty()) data.capabilities.push_back(std::move(capability));
      }
      line_end();
      return data;
    }
    if (word == "LIST" || word == "LSUB") return list();
    if (word == "STATUS") return counts_or_unread();
    if (word == "SEARCH") {
      SearchData data;
      // "SEARCH" with no numbers is a valid reply for no matches and gives an empty list.
      while (peek() == ' ') {
        ++pos_;
        if (peek() == '(') break;  // "(MODSEQ n)" of CONDSTORE
        data.numbers.push_back(number32());
      }
      return data;
    }
    if (word == "FLAGS") {
      sp();
      FlagsData data{flag_list()};
      return data;
    }
    if (word.empty()) fail("a response name");
    // An unknown response is not an error: its name is kept and the rest of its line is left
    // unread, so server extensions do not end the session.
    return OtherData{word};
  }

  Response numbered(std::uint32_t number) {
    sp();
    std::string word = upper(token(false));
    if (word == "EXISTS") return CountData{CountData::Kind::exists, number};
    if (word == "RECENT") return CountData{CountData::Kind::recent, number};
    if (word == "EXPUNGE") return CountData{CountData::Kind::expunge, number};
    if (word == "FETCH") {
      sp();
      return fetch(number);
    }
    return OtherData{word};
  }

  ListData list() {
    ListData data;
    sp();
    data.attributes = flag_list();
    sp();
    // For a NIL delimiter the field keeps its initial value, and folders_from_list puts the
    // session's delimiter in its place.
    if (nil_follows()) {
      pos_ += 3;
    } else {
      data.delimiter = quoted();
    }
    sp();
    data.name = astring();
    return data;  // LIST-EXTENDED data after the name is not read
  }

  // The response is already framed, so a STATUS line that cannot be read is
  // passed over as data not read: it costs its folder the counts, not the
  // session.
  Response counts_or_unread() {
    std::size_t begin = pos_;
    try {
      return status_data();
    } catch (const ParseError&) {
      // Restoring the position is enough, since status_data never calls enter and so leaves depth_
      // as it was.
      pos_ = begin;
      return OtherData{"STATUS"};
    }
  }

  // Some servers (GNU Mailutils) send the name as it is, spaces included,
  // so an unquoted name runs to the last '(' of the line.
  std::string status_mailbox() {
    if (peek() == '"' || peek() == '{' || peek() == '~') {
      std::string name = string();
      sp();
      return name;
    }
    std::size_t end = s_.find("\r\n", pos_);
    // Searching from the end of the line lets a name hold parentheses: "My (old) box (MESSAGES 3)"
    // gives "My (old) box". Both ways of reading a name stop at the "(" that status_data expects
    // next.
    std::size_t open = s_.substr(0, end).rfind('(');
    if (open == std::string_view::npos || open <= pos_ || s_[open - 1] != ' ') fail("'(' after the folder name");
    std::string name(s_.substr(pos_, open - 1 - pos_));
    if (name.empty()) fail("a folder name");
    pos_ = open;
    return name;
  }

  StatusData status_data() {
    StatusData data;
    sp();
    data.mailbox = status_mailbox();
    expect('(', "'('");
    bool first = true;
    while (peek() != ')') {
      if (!first) sp();
      first = false;
      std::string name = upper(token(false));
      sp();
      // Each item must have a numeric value, even one whose name is not kept. Any other value
      // makes the whole line count as unread.
      std::uint64_t value = number64();
      if (name == "MESSAGES") data.messages = value;
      else if (name == "RECENT") data.recent = value;
      else if (name == "UIDNEXT") data.uid_next = value;
      else if (name == "UIDVALIDITY") data.uid_validity = value;
      else if (name == "UNSEEN") data.unseen = value;
    }
    ++pos_;
    return data;
  }

  FetchData fetch(std::uint32_t sequence) {
    FetchData data;
    data.sequence = sequence;
    expect('(', "'('");
    enter();
    bool first = true;
    while (peek() != ')') {
      // Items may come in any order, and those the server leaves out keep their initial values in
      // data.
      if (!first) sp();
      first = false;
      fetch_item(data);
    }
    ++pos_;
    leave();
    line_end();
    return data;
  }

  void fetch_item(FetchData& data) {
    std::string name = upper(token(true));
    if (name.empty()) fail("a FETCH item");
    if (peek() == '[') {
      BodySection body;
      body.item = name;
      // The section runs to the first "]", which has to be on the same line. "BODY[TEXT]<100>"
      // gives the section "TEXT" and the origin 100, the offset where a partial fetch starts.
      std::size_t close = s_.find(']', pos_);
      if (close == std::string_view::npos || s_.substr(pos_, close - pos_).find("\r\n") != std::string_view::npos) {
        fail("']'");
      }
      body.section = std::string(s_.substr(pos_ + 1, close - pos_ - 1));
      pos_ = close + 1;
      if (peek() == '<') {
        ++pos_;
        body.origin = number32();
        expect('>', "'>'");
      }
      sp();
      if (name == "BODY" || name == "BINARY") {
        body.data = nstring();
        data.bodies.push_back(std::move(body));
      } else {
        skip_value();  // BINARY.SIZE[…] and the like
      }
      return;
    }
    sp();
    if (name == "UID") {
      data.uid = number32();
    } else if (name == "FLAGS") {
      data.flags = flag_list();
    } else if (name == "INTERNALDATE") {
      data.internal_date = quoted();
    } else if (name == "RFC822.SIZE") {
      data.rfc822_size = number64();
    } else if (name == "RFC822" || name == "RFC822.HEADER" || name == "RFC822.TEXT") {
      // These older items have no brackets, so they are stored beside the bracketed bodies with an
      // empty section.
      data.bodies.push_back(BodySection{name, "", std::nullopt, nstring()});
    } else {
      // "BODY" without brackets also ends up here, as its value is the message's structure and not
      // its content.
      skip_value();
    }
  }
};

}  // namespace

ResponseParser::ResponseParser(ParserLimits limits) : limits_(limits) {}

void ResponseParser::feed(std::string_view bytes) {
  // Once an error is stored, further bytes are dropped, so a failed session does not go on filling
  // memory.
  if (!error_) buffer_.append(bytes);
}

Result<std::optional<Response>> ResponseParser::next() {
  if (error_) return fail(*error_);
  for (;;) {
    if (in_literal_) {
      // The literal is waited for by length alone, so a CRLF inside it is never taken for the end
      // of the response.
      if (buffer_.size() < literal_end_) return std::optional<Response>();
      scan_ = literal_end_;
      in_literal_ = false;
    }
    std::size_t end = buffer_.find("\r\n", scan_);
    // Counts the text of this response over all its lines but not the bytes of its literals, which
    // have their own limit. A line still without its CRLF is counted too, so an endless one is
    // stopped while it arrives.
    std::size_t seen = text_bytes_ + ((end == std::string::npos ? buffer_.size() : end + 2) - scan_);
    if (seen > limits_.max_line) {
      error_ = "the server sent a response longer than " + std::to_string(limits_.max_line) + " bytes";
      over_limit_ = true;
      return fail(*error_);
    }
    if (end == std::string::npos) return std::optional<Response>();
    text_bytes_ = seen;
    bool malformed = false;
    std::optional<std::uint64_t> literal =
        literal_size_at_end(std::string_view(buffer_).substr(scan_, end - scan_), malformed);
    if (malformed || (literal && *literal > limits_.max_literal)) {
      error_ = "the server announced a literal over the limit of " + std::to_string(limits_.max_literal) + " bytes";
      // A size of more than 19 digits is an error too, but is not marked as being over a limit.
      over_limit_ = !malformed;
      return fail(*error_);
    }
    if (literal) {
      in_literal_ = true;
      // With "* 1 FETCH (BODY[] {5}" at the start of the buffer, end is 21 and the literal ends at
      // 21 + 2 + 5 = 28. The text of the same response goes on from there.
      literal_end_ = end + 2 + static_cast<std::size_t>(*literal);
      continue;
    }
    std::size_t frame_end = end + 2;
    // The frame is a view into buffer_, so it must be parsed before the erase below moves those
    // bytes.
    Result<Response> parsed = parse_response(std::string_view(buffer_).substr(start_, frame_end - start_), limits_);
    start_ = scan_ = frame_end;
    text_bytes_ = 0;
    // Used bytes are dropped when nothing follows them or when 64 KiB have piled up. Erasing after
    // every small response would shift the rest of the buffer each time.
    if (start_ == buffer_.size() || start_ >= 64 * 1024) {
      buffer_.erase(0, start_);
      start_ = scan_ = 0;
      // The room a long literal needed is not kept for the session's life.
      if (buffer_.capacity() > kKeptBufferBytes && buffer_.size() <= kKeptBufferBytes) buffer_.shrink_to_fit();
    }
    if (!parsed) {
      error_ = parsed.error();
      return fail(*error_);
    }
    return std::optional<Response>(std::move(parsed).value());
  }
}

Result<Response> parse_response(std::string_view frame, const ParserLimits& limits) {
  // This is where the reader's exceptions end, so callers see a Result and never a ParseError.
  try {
    Reader reader(frame, limits);
    return reader.response();
  } catch (const ParseError& error) {
    return fail("unreadable server response: " + error.reason);
  }
}

}  // namespace tovra::imap
