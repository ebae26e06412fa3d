#include <gtest/gtest.h>

#include <sstream>

#include "entry.hpp"
#include "errors.hpp"

namespace tovra::cli {
namespace {

struct KindCase {
  const char* name;
  const char* message;
  ErrorKind kind;
};

TEST(ClassifyError, KindFollowsTheFirstListedWordFound) {
  const KindCase cases[] = {
      {"rejected", "The server rejected the password", ErrorKind::sign_in},
      {"sign-in-capitals", "SIGN-IN FAILED", ErrorKind::sign_in},
      {"sign in", "please sign in again", ErrorKind::sign_in},
      {"app-password", "Gmail needs an App Password here", ErrorKind::sign_in},
      {"plural-permission", "missing permissions for Mail.Send", ErrorKind::sign_in},
      {"sign-in-beats-not-found", "permission denied: folder not found", ErrorKind::sign_in},
      {"no-account", "no account matches \"work\"", ErrorKind::not_found},
      {"no-accounts-set-up", "No accounts are set up yet", ErrorKind::not_found},
      {"not-found-capitals", "Folder NOT FOUND", ErrorKind::not_found},
      {"no-such", "no such mailbox", ErrorKind::not_found},
      {"gone", "that message is no longer on the server", ErrorKind::not_found},
      {"plain", "connection timed out", ErrorKind::failure},
      // A busy server is trouble with the server, no refused sign-in.
      {"in-use", "pop.example.test says the mailbox is in use by another session, try again shortly",
       ErrorKind::failure},
      {"too-many", "imap.example.test says there are too many connections, try again shortly", ErrorKind::failure},
      {"empty", "", ErrorKind::failure},
      // Only ASCII letters are folded: a capital non-ASCII letter stays as it is.
      {"non-ascii-not-folded", "NO SUCH FİLE", ErrorKind::not_found},
      {"word-split-by-non-ascii", "sign\xC2\xA0in", ErrorKind::failure},
  };
  for (const auto& c : cases) {
    CliError error = classify_error(c.message);
    EXPECT_EQ(error.kind, c.kind) << c.name;
    EXPECT_EQ(error.message, c.message) << c.name << ": the sentence is kept unchanged";
  }
}

struct ReportCase {
  const char* name;
  CliError error;
  bool json;
  const char* out;
  const char* err;
};

TEST(ReportFailure, TextGoesToStandardErrorAndJsonToStandardOutputOnOneLine) {
  const ReportCase cases[] = {
      {"text", {"Could Not Connect", ErrorKind::failure}, false, "", "Could Not Connect\n"},
      {"text-empty", {"", ErrorKind::nothing}, false, "", "\n"},
      {"json", {"Could Not Connect", ErrorKind::failure}, true, "{\"error\":\"Could Not Connect\",\"ok\":false}\n", ""},
      {"json-escapes", {"say \"hi\"\\ now\nplease", ErrorKind::failure}, true,
       "{\"error\":\"say \\\"hi\\\"\\\\ now\\nplease\",\"ok\":false}\n", ""},
      {"json-empty", {"", ErrorKind::failure}, true, "{\"error\":\"\",\"ok\":false}\n", ""},
      {"json-unicode-unescaped", {"für — ok", ErrorKind::failure}, true, "{\"error\":\"für — ok\",\"ok\":false}\n", ""},
      // A command that already printed its own failing JSON result leaves
      // nothing more to print: one document per run.
      {"already-reported-json", {"", ErrorKind::failure, true}, true, "", ""},
      {"already-reported-text", {"", ErrorKind::failure, true}, false, "", ""},
      // A server reply quoted in the sentence cannot drive the terminal.
      {"text-control-characters", {"server said \x1b]0;pwned\x07", ErrorKind::failure}, false, "",
       "server said \xE2\x90\x9B]0;pwned\xE2\x90\x87\n"},
      {"json-control-characters", {"x\x1b[2J", ErrorKind::failure}, true, "{\"error\":\"x\\u001b[2J\",\"ok\":false}\n",
       ""},
  };
  for (const auto& c : cases) {
    std::ostringstream out, err;
    report_failure(c.error, c.json, out, err);
    EXPECT_EQ(out.str(), c.out) << c.name;
    EXPECT_EQ(err.str(), c.err) << c.name;
  }
}

}  // namespace
}  // namespace tovra::cli
