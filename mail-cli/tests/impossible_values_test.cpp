// UIDs and limits that no message or page can have are usage errors naming
// the option, given before the program reads its configuration or asks a
// server; the values at the edges still work against Dovecot.

#include <gtest/gtest.h>

#include "mail_fixture.hpp"
#include "peers/process.hpp"

namespace tovra::cli::testing {
namespace {

class ImpossibleValues : public MailCommands {};

TEST_F(ImpossibleValues, AreUsageErrorsNamingTheOptionAndNoServerIsAsked) {
  // The account's server is a port nobody listens on: a command that got as
  // far as its server would fail to connect, with exit code 1.
  Account nowhere = account_;
  nowhere.incoming.port = peers::free_port();
  nowhere.outgoing.port = peers::free_port();
  save(nowhere, user_.password);

  const std::string uids = "expected a whole number from 1 to 4294967295";
  const std::string limits = "expected a whole number from 0 to 4294967295";
  struct Case {
    std::vector<std::string> args;
    std::string sentence;
  };
  std::vector<Case> cases;
  for (const char* command : {"read", "reply", "forward", "seen", "flag", "archive", "move", "delete"}) {
    std::vector<std::string> base = {command, "-a", "Work"};
    if (std::string(command) == "move") base.insert(base.end(), {"--to", "Archive"});
    if (std::string(command) == "delete") base.push_back("--yes");
    for (const char* uid : {"0", "-1", "4294967296", "1.0"}) {
      std::vector<std::string> args = base;
      args.insert(args.end(), {"-u", uid});
      cases.push_back({args, "invalid value '" + std::string(uid) + "' for '--uid <UID>': " + uids});
    }
  }
  // A list refuses an impossible piece wherever it stands.
  for (const char* command : {"seen", "flag", "archive", "delete"}) {
    cases.push_back({{command, "-a", "Work", "-u", "7,0"}, "invalid value '0' for '--uid <UID>': " + uids});
    cases.push_back({{command, "-a", "Work", "-u", "7", "-u", "0"}, "invalid value '0' for '--uid <UID>': " + uids});
  }
  for (std::vector<std::string> base : {std::vector<std::string>{"list", "-a", "Work"},
                                        std::vector<std::string>{"search", "x", "-a", "Work"},
                                        std::vector<std::string>{"contacts"}}) {
    for (const char* limit : {"-1", "-4294967296"}) {
      std::vector<std::string> args = base;
      args.insert(args.end(), {"--limit", limit});
      cases.push_back({args, "invalid value '" + std::string(limit) + "' for '--limit <LIMIT>': " + limits});
    }
  }

  for (const Case& c : cases) {
    ProgramRun result = run(c.args);
    EXPECT_EQ(result.exit_code, 2) << c.args[0] << " " << c.args.back() << "\n" << result.err;
    EXPECT_EQ(result.out, "") << c.args[0];
    EXPECT_TRUE(result.err.starts_with("error: " + c.sentence + "\n")) << c.args[0] << "\n" << result.err;
  }
  EXPECT_TRUE(log_lines().empty());

  // A possible UID is taken, and asks for a listing of its folder first.
  ProgramRun reached = run({"read", "-a", "Work", "-u", "1"});
  EXPECT_EQ(reached.exit_code, 4) << reached.err;
  EXPECT_EQ(reached.err,
            "tovramail has not listed INBOX of Work, so its UIDs name nothing shown here; list or search it first\n");
}

TEST_F(ImpossibleValues, TheEdgesStillWork) {
  deliver("INBOX", mail("first", "Mon, 01 Jan 2024 10:00:00 +0000"));
  ASSERT_EQ(uids(), std::vector<std::uint32_t>{1});

  EXPECT_EQ(run_json({"read", "-a", "Work", "-u", "1"})["message"]["subject"], "first");
  EXPECT_EQ(run_json({"flag", "-a", "Work", "-u", "1"})["message"], "Starred 1 message(s)");
  for (bool refresh : {false, true}) {
    std::vector<std::string> args = {"list", "-a", "Work", "-n", "0"};
    if (refresh) args.push_back("--refresh");
    ProgramRun listed = run(args);
    EXPECT_EQ(listed.exit_code, 5) << listed.err;
    EXPECT_EQ(listed.out, "Nothing here.\n") << refresh;
  }
  EXPECT_EQ(run({"search", "first", "-a", "Work", "-n", "0"}).out, "Nothing here.\n");
  EXPECT_EQ(run({"contacts", "-n", "0"}).exit_code, 5);
}

}  // namespace
}  // namespace tovra::cli::testing
