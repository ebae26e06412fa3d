// The Bcc header fields go, folded lines and all; nothing else is touched.

#include <gtest/gtest.h>

#include <string>

#include "message/outgoing.hpp"

namespace tovra {
namespace {

// The header ends at the first empty line, so a Bcc line in the body is kept. Lines that start
// with a blank or tab continue the field above and go with it.
TEST(OutgoingMessage, StripsBccHeaderOnly) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  };
  // The name matches in any case and with a blank before the colon, but only as a whole: Bcc-Note
  // and X-Bcc stay.
  const Case cases[] = {
      {"simple", "From: a@x\r\nBcc: c@x\r\nTo: b@x\r\n\r\nBcc: stays in body\r\n",
       "From: a@x\r\nTo: b@x\r\n\r\nBcc: stays in body\r\n"},
      {"folded-and-case", "To: b@x\r\nBCC: c@x,\r\n d@x\r\n\te@x\r\nSubject: s\r\n\r\nbody",
       "To: b@x\r\nSubject: s\r\n\r\nbody"},
      {"space-before-colon", "Bcc : c@x\r\nTo: b@x\r\n\r\n", "To: b@x\r\n\r\n"},
      {"last-header", "To: b@x\r\nBcc: c@x\r\n\r\nbody", "To: b@x\r\n\r\nbody"},
      {"lf-only", "To: b@x\nBcc: c@x\n\nbody\n", "To: b@x\n\nbody\n"},
      {"similar-names-kept", "Bcc-Note: x\r\nX-Bcc: y\r\n\r\n", "Bcc-Note: x\r\nX-Bcc: y\r\n\r\n"},
      {"none", "To: b@x\r\n\r\nbody", "To: b@x\r\n\r\nbody"},
  };
  for (const Case& c : cases) EXPECT_EQ(strip_bcc_header(c.in), c.out) << c.name;
}

}  // namespace
}  // namespace tovra
