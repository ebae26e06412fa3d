#pragma once
// The IMAP response parser: bytes in, typed responses out. It owns no socket
// and keeps its own buffer, so a reply may arrive in any number of pieces:
// `next` says "not yet" until a whole response (literals included) is there.
//
// Everything a server states about sizes is checked before it is trusted: a
// literal larger than the limit, a response line without end, or lists nested
// too deep are refused instead of being waited for or allocated.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "engine/imap/response.hpp"

namespace tovra::imap {

struct ParserLimits {
  std::size_t max_literal = 128u * 1024 * 1024;  // one message body
  std::size_t max_line = 1024 * 1024;            // a response's text outside its literals
  std::size_t max_depth = 32;                    // nested parentheses
};

class ResponseParser {
 public:
  explicit ResponseParser(ParserLimits limits = {});

  void feed(std::string_view bytes);

  // The next whole response; none when more bytes are needed. An error means
  // the input cannot be IMAP: it stays the answer of every later call, since
  // nothing after it can be trusted.
  Result<std::optional<Response>> next();

  // Bytes received and not yet returned as responses.
  std::size_t pending() const { return buffer_.size() - start_; }
  // Whether the error is a limit passed (a literal or a response too long)
  // rather than input that is not IMAP.
  bool over_limit() const { return over_limit_; }

 private:
  ParserLimits limits_;
  std::string buffer_;
  std::size_t start_ = 0;        // where the current response begins
  std::size_t scan_ = 0;         // where to look for the next line end
  std::size_t text_bytes_ = 0;   // bytes of the current response outside literals
  std::size_t literal_end_ = 0;  // while waiting for a literal: where it ends
  bool in_literal_ = false;
  std::optional<std::string> error_;
  bool over_limit_ = false;
};

// Parses exactly one whole response (ending in CRLF, literals included).
Result<Response> parse_response(std::string_view frame, const ParserLimits& limits = {});

}  // namespace tovra::imap
