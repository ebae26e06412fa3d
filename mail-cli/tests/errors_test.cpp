#include <gtest/gtest.h>

#include <sstream>

#include "entry.hpp"
#include "errors.hpp"

namespace tovra::cli {
namespace {

struct KindCase {
  const char* name;
  Error error;
  ErrorKind kind;
};

// The exit code follows the kind the failure was given where it was
// understood, never the words of its sentence: a server's own words that
// speak of passwords leave a busy server a busy server.
TEST(FailedCommand, ExitCodeFollowsTheFailuresKindNotItsWords) {
  const KindCase cases[] = {
      {"refused", fail(FailureKind::refused, "imap.example.test rejected the password"), ErrorKind::sign_in},
      {"not-found", fail(FailureKind::not_found, "no account called \"work\""), ErrorKind::not_found},
      {"busy-speaking-of-passwords",
       fail(FailureKind::busy, "pop.example.test is having a temporary problem, try again shortly; it says: password "
                               "database not found, sign-in rejected"),
       ErrorKind::failure},
      {"stopped", fail(FailureKind::stopped, "the work was stopped because the account changed"), ErrorKind::failure},
      {"other-with-refusal-words", fail("permission denied: folder not found"), ErrorKind::failure},
      {"empty", fail(""), ErrorKind::failure},
  };
  for (const auto& c : cases) {
    CliError error = failed(c.error);
    EXPECT_EQ(error.kind, c.kind) << c.name;
    EXPECT_EQ(error.message, c.error.message) << c.name << ": the sentence is kept unchanged";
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
