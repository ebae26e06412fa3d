#pragma once
// SMTP replies (RFC 5321 section 4.2) as pure functions: lines in, one
// complete reply out. The client feeds it the lines it reads.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace tovra::smtp {

struct Reply {
  int code = 0;
  std::vector<std::string> lines;  // the text of each line, after the code and separator

  bool positive() const { return code >= 200 && code < 400; }
  // "permanent error (550): text …" / "transient error (451): …": the
  // server's code and every line of its text, so the failure explanation can
  // find codes and phrases in it.
  std::string error_text() const;
  bool operator==(const Reply&) const = default;
};

// Collects the lines of one reply: "250-first", "250-second", "250 last".
class ReplyReader {
 public:
  // The finished reply after its last line; nothing while more lines are
  // due. A line that is not a three-digit code followed by "-", " " or the
  // end fails with "the server sent an invalid reply: {line}".
  Result<std::optional<Reply>> feed(std::string_view line);

 private:
  Reply pending_;
};

// The extensions an EHLO reply names, upper-cased keyword and its
// parameters (the greeting line is not one).
struct Extensions {
  bool starttls = false;
  bool eight_bit_mime = false;
  bool smtp_utf8 = false;
  std::vector<std::string> auth;  // mechanisms, upper case

  bool offers_auth(std::string_view mechanism) const;
};
Extensions parse_ehlo(const Reply& reply);

}  // namespace tovra::smtp
