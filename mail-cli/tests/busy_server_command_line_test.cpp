// The built tovramail against scripted servers that turn the sign-in away for
// a state of their own: a POP3 mailbox another session holds ([IN-USE], what
// GNU Mailutils pop3d answers while another program fetches), a sign-in too
// soon ([LOGIN-DELAY]), a fault of the server for now ([SYS/TEMP], Dovecot's
// answer when its password database is down) or for good ([SYS/PERM]), an
// IMAP server at its connection limit ([LIMIT]) or with a part down
// ([UNAVAILABLE]). Each is said as what it is, with the server's own words
// where they add to it, exit 1 (trouble with the server), never as a refused
// password (exit 3, which a refusal of the credentials still gets), and the
// account is named once.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "peers/scripted_server.hpp"
#include "run_program.hpp"
#include "store/account_store.hpp"
#include "support/temp_dir.hpp"

namespace tovra::cli::testing::busy_server {
namespace {

constexpr const char* kUser = "dana@example.test";

std::size_t occurrences(const std::string& text, const std::string& word) {
  std::size_t count = 0;
  for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + word.size())) ++count;
  return count;
}

struct BusyCase {
  std::string name;
  IncomingKind kind;
  std::string refusal;  // the server's answer to the password
  std::vector<std::string> args;
  std::string sentence;
  int exit_code = 1;
};

class BusyServerCommands : public ::testing::TestWithParam<BusyCase> {
 protected:
  // The server greets, takes the user name and answers the password with the
  // case's refusal; one connection.
  void start(const BusyCase& c) {
    if (c.kind == IncomingKind::pop3) {
      server_.send("+OK GNU Mailutils POP3 server ready\r\n")
          .expect("USER " + std::string(kUser) + "\r\n")
          .send("+OK\r\n")
          .expect("PASS pw\r\n")
          .send(c.refusal);
    } else {
      server_.send("* OK Scripted ready.\r\n")
          .expect("a1 LOGIN \"" + std::string(kUser) + "\" \"pw\"\r\n")
          .send(c.refusal);
    }
    server_.close();
    server_.start();
    Account account;
    account.name = "Dana";
    account.email = kUser;
    account.incoming.kind = c.kind;
    account.incoming.host = "127.0.0.1";
    account.incoming.port = server_.port();
    account.incoming.security = Security::none;
    account.incoming.leave_on_server = true;
    account.outgoing.host = "127.0.0.1";
    account.outgoing.port = 1;  // never reached: the test ends at the incoming server
    ASSERT_TRUE(upsert_account(home_.config_dir(), account, PasswordSecrets{"pw", ""}).ok());
  }

  ProgramRun run(const std::vector<std::string>& args) { return run_tovramail(args, isolated_env(home_)); }

  tovra::testing::IsolatedHome home_;
  peers::ScriptedServer server_;
};

TEST_P(BusyServerCommands, SaysWhatTheServerSaidWithItsExitCodeAndNamesTheAccountOnce) {
  const BusyCase& c = GetParam();
  start(c);
  ProgramRun ran = run(c.args);
  EXPECT_EQ(ran.exit_code, c.exit_code) << ran.err;
  EXPECT_NE(ran.err.find(c.sentence), std::string::npos) << ran.err;
  if (c.exit_code != 3) EXPECT_EQ(ran.err.find("rejected"), std::string::npos) << ran.err;
  EXPECT_LE(occurrences(ran.err, "Dana"), 1u) << ran.err;
  EXPECT_EQ(server_.finish(), "");
}

const std::string kInUse = "127.0.0.1 says the mailbox is in use by another session, try again shortly";
const std::string kTooMany = "127.0.0.1 says there are too many connections, try again shortly";

const std::string kTemporary = "127.0.0.1 is having a temporary problem, try again shortly";

INSTANTIATE_TEST_SUITE_P(
    Refusals, BusyServerCommands,
    ::testing::Values(
        BusyCase{"pop3_in_use_test", IncomingKind::pop3, "-ERR [IN-USE] Mailbox is locked by another session\r\n",
                 {"test", "-a", "Dana"}, kInUse},
        BusyCase{"pop3_in_use_refresh", IncomingKind::pop3, "-ERR [IN-USE] Mailbox is locked by another session\r\n",
                 {"list", "-a", "Dana", "--refresh"}, kInUse},
        BusyCase{"pop3_login_delay_over_all_accounts", IncomingKind::pop3, "-ERR [LOGIN-DELAY] Wait a while\r\n",
                 {"list", "--refresh"},
                 "Dana: 127.0.0.1 says this account signed in too recently, try again later; it says: Wait a while"},
        // Dovecot's words when its password database cannot be asked: they
        // speak of authentication, and still no password was refused.
        BusyCase{"pop3_sys_temp_test", IncomingKind::pop3, "-ERR [SYS/TEMP] Temporary authentication failure.\r\n",
                 {"test", "-a", "Dana"}, kTemporary + "; it says: Temporary authentication failure."},
        BusyCase{"pop3_sys_perm_refresh", IncomingKind::pop3,
                 "-ERR [SYS/PERM] Your login has been disabled, ask the postmaster\r\n",
                 {"list", "-a", "Dana", "--refresh"},
                 "127.0.0.1 has a problem on the server that trying again will not mend; its administrator has to "
                 "fix it; it says: Your login has been disabled, ask the postmaster"},
        BusyCase{"pop3_auth_is_a_refused_password", IncomingKind::pop3, "-ERR [AUTH] Authentication failed.\r\n",
                 {"test", "-a", "Dana"}, "127.0.0.1 rejected the password for dana@example.test", 3},
        BusyCase{"imap_limit_test", IncomingKind::imap,
                 "a1 NO [LIMIT] Maximum number of connections from user+IP exceeded\r\n", {"test", "-a", "Dana"},
                 kTooMany},
        BusyCase{"imap_limit_over_all_accounts", IncomingKind::imap,
                 "a1 NO [LIMIT] Maximum number of connections from user+IP exceeded\r\n", {"list", "--refresh"},
                 "Dana: " + kTooMany},
        BusyCase{"imap_unavailable_refresh", IncomingKind::imap,
                 "a1 NO [UNAVAILABLE] Temporary authentication failure. [mail:2026-12-17 21:00:00]\r\n",
                 {"list", "-a", "Dana", "--refresh"},
                 kTemporary + "; it says: Temporary authentication failure. [mail:2026-12-17 21:00:00]"},
        BusyCase{"imap_inuse_test", IncomingKind::imap, "a1 NO [INUSE] Mailbox in use\r\n", {"test", "-a", "Dana"},
                 kInUse},
        BusyCase{"imap_authenticationfailed_is_a_refused_password", IncomingKind::imap,
                 "a1 NO [AUTHENTICATIONFAILED] Authentication failed.\r\n", {"test", "-a", "Dana"},
                 "127.0.0.1 rejected the username or password for dana@example.test", 3},
        // A NO to the sign-in refuses the credentials whatever its words, as
        // a POP3 -ERR does; a BAD is a command the server did not take.
        BusyCase{"imap_plain_no_is_a_refused_password", IncomingKind::imap, "a1 NO Go away\r\n",
                 {"test", "-a", "Dana"}, "127.0.0.1 rejected the username or password for dana@example.test", 3},
        BusyCase{"imap_plain_no_over_all_accounts", IncomingKind::imap, "a1 NO Go away\r\n", {"list", "--refresh"},
                 "Dana: 127.0.0.1 rejected the username or password for dana@example.test", 3},
        BusyCase{"imap_bad_is_no_refused_password", IncomingKind::imap, "a1 BAD Go away\r\n",
                 {"test", "-a", "Dana"},
                 "could not sign in to 127.0.0.1 as dana@example.test \xE2\x80\x94 the server did not accept the "
                 "command: Go away"}),
    [](const auto& row) { return row.param.name; });

}  // namespace
}  // namespace tovra::cli::testing::busy_server
