// The built tovramail run as a child process: what each command line prints,
// where, and with which exit code.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_program.hpp"
#include "support/temp_dir.hpp"

namespace tovra::cli {
namespace {

using testing::ProgramEnv;
using testing::ProgramRun;
using testing::run_tovramail;

// Which stream should hold what; an empty expectation means "prints nothing".
struct LineCase {
  // Printed with each failed expectation; it is the only thing that tells one row of a table from
  // another in the test output.
  const char* name;
  std::vector<std::string> args;
  // Compared exactly. In the tables below 2 goes with a command line that was refused, 4 with a
  // command that needs an account when none is set up, and 5 with an empty message list or address
  // book; an empty calendar still exits 0.
  int exit_code;
  // An empty string is a real expectation here, not "don't care": a row that leaves it empty fails
  // as soon as the stream holds a single byte.
  std::string out_has;  // a part of standard output ("" = standard output stays empty)
  std::string err_has;  // a part of standard error ("" = standard error stays empty)
};

// GoogleTest builds a new fixture object for each test, so every test starts with its own folder,
// while the runs inside one test share its configuration and data. No test here saves an account,
// and many rows depend on that: a command line that parses and then needs an account must end in
// kNoAccounts.
class CommandLine : public ::testing::Test {
 protected:
  // Points the configuration, data and home folders below dir_, so that accounts set up on the
  // machine running the tests do not change the expected answers. The working folder matters to
  // the row that passes `--config-dir elsewhere`, which names a folder relative to it.
  ProgramRun run(const std::vector<std::string>& args) {
    ProgramEnv env;
    env.changes["TOVRAMAIL_CONFIG_DIR"] = (dir_ / "config").string();
    env.changes["HOME"] = (dir_ / "home").string();
    env.changes["XDG_CONFIG_HOME"] = std::nullopt;
    env.changes["XDG_DATA_HOME"] = (dir_ / "data").string();
    env.working_dir = dir_.path();  // relative paths land in the test's own folder
    return run_tovramail(args, env);
  }

  // Runs one row and compares both streams. It uses EXPECT rather than ASSERT, so a bad row is
  // reported and the rest of the table still runs.
  void check(const LineCase& c) {
    ProgramRun result = run(c.args);
    EXPECT_EQ(result.exit_code, c.exit_code) << c.name << "\nout: " << result.out << "\nerr: " << result.err;
    if (c.out_has.empty()) {
      EXPECT_EQ(result.out, "") << c.name;
    } else {
      // Only a part has to match, so rows can quote the telling words of a long help screen. An
      // expectation of "\n", as some rows give for standard error, asks only that a newline occurs
      // somewhere in the stream.
      EXPECT_NE(result.out.find(c.out_has), std::string::npos) << c.name << "\nout: " << result.out;
    }
    if (c.err_has.empty()) {
      EXPECT_EQ(result.err, "") << c.name;
    } else {
      EXPECT_NE(result.err.find(c.err_has), std::string::npos) << c.name << "\nerr: " << result.err;
    }
  }

  tovra::testing::TempDir dir_;
};

const std::string kRootUsage = "Usage: tovramail [OPTIONS] <COMMAND>";
// Doubles as proof that a command line was accepted: exit code 4 with this sentence means parsing
// succeeded and the command went on to look for its account. It is also pasted unescaped into an
// expected JSON string below, so it must not gain a quote or a backslash.
const std::string kNoAccounts = "no accounts are set up yet — add one in Tovra Email";
// Expected from both `--help` and `help` without a command. The short `-h` screen is told apart by
// its row, which wants the usage line straight after the one-sentence summary.
const std::string kLongAbout = "Reference an account by name — Tovra Email holds the credentials";

// Standard output on a full disk: the answer is lost, so the run is not a
// success, and standard error says why.
TEST_F(CommandLine, AnAnswerThatCannotBeWrittenIsAFailure) {
  // Covers an answer given without any command, a text answer and a JSON answer. A plain `outbox`
  // exits 0 in the tests below, so the exit code 1 wanted here comes from the failed write.
  const std::vector<std::vector<std::string>> lines = {{"--version"}, {"outbox"}, {"--json", "outbox"}};
  for (const auto& line : lines) {
    // With `sh -c`, the first word after the script becomes $0 and the rest become $@, so the
    // script runs the program with the words of `line` and its output sent to /dev/full, where
    // every write fails for lack of space. `exec` replaces the shell, so the exit code read below
    // is the program's own.
    std::vector<std::string> args = {"-c", "exec \"$0\" \"$@\" > /dev/full", TOVRAMAIL_PATH};
    args.insert(args.end(), line.begin(), line.end());
    ProgramEnv env;
    env.changes["TOVRAMAIL_CONFIG_DIR"] = (dir_ / "config").string();
    ProgramRun result = testing::run_program("/bin/sh", args, env);
    EXPECT_EQ(result.exit_code, 1) << line.back() << "\nerr: " << result.err;
    EXPECT_NE(result.err.find("could not write the answer to standard output"), std::string::npos) << result.err;
  }
}

TEST_F(CommandLine, HelpAndVersionGoToStandardOutput) {
  // Asking for help succeeds even where the command would otherwise be refused: `folders -h` lacks
  // the required account and still exits 0, and `--json` leaves help as plain text. Giving no
  // arguments is the exception, with exit code 2 and the screen on standard error. The version
  // rows hold the full number and have to change with it.
  const LineCase cases[] = {
      {"no-arguments", {}, 2, "", kRootUsage},
      {"root-help", {"--help"}, 0, kLongAbout, ""},
      {"root-short-help", {"-h"}, 0, "Scriptable email over Tovra Email's saved accounts.\n\nUsage:", ""},
      {"version", {"--version"}, 0, "tovramail 0.1.0\n", ""},
      {"version-short", {"-V"}, 0, "tovramail 0.1.0\n", ""},
      {"help-subcommand", {"help", "list"}, 0, "How many to show [default: 25]", ""},
      {"subcommand-help", {"list", "--help"}, 0, "[default: inbox]", ""},
      {"help-with-json", {"--json", "list", "-h"}, 0, "Usage: tovramail list [OPTIONS]", ""},
      {"help-beats-missing-account", {"folders", "-h"}, 0, "Usage: tovramail folders [OPTIONS] --account <ACCOUNT>",
       ""},
      {"guidance-short", {"guidance", "-h"}, 0, "How the user wants you to behave on this account\n\nUsage", ""},
      {"guidance-long", {"guidance", "--help"}, 0, "User-authored configuration, written in the app", ""},
      {"outbox-long", {"help", "outbox"}, 0, "This is the only way to see that from here — and to clear it.", ""},
      {"help-of-help", {"help", "help"}, 0, "Usage: tovramail help [COMMAND]", ""},
      {"help-root", {"help"}, 0, kLongAbout, ""},
  };
  for (const auto& c : cases) check(c);
}

TEST_F(CommandLine, UsageErrorsArePlainTextOnStandardErrorWithExitCodeTwo) {
  // Standard output stays empty even with `--json`, unlike failures that come after parsing. The
  // number rows sit on the limits: 4294967296 is one more than 32 unsigned bits hold, and
  // 9223372036854775808 one more than a signed 64-bit number holds. A UID list is checked piece by
  // piece, so "4,x" is refused for 'x' and "4," for ''. The `-t` row also lacks its UID and
  // destination, which shows that an unknown option is reported ahead of missing ones.
  const LineCase cases[] = {
      {"only-json", {"--json"}, 2, "", "error: a subcommand is required but one was not provided"},
      {"unknown-subcommand", {"frob"}, 2, "", "error: the subcommand 'frob' wasn't recognized"},
      {"json-then-unknown", {"--json", "frob"}, 2, "", "the subcommand 'frob' wasn't recognized"},
      {"help-unknown", {"help", "frob"}, 2, "", "the subcommand 'frob' wasn't recognized"},
      {"unknown-option", {"list", "--bogus"}, 2, "", "error: unexpected argument '--bogus' found"},
      {"unknown-root-option", {"--bogus"}, 2, "", "unexpected argument '--bogus' found"},
      {"extra-positional", {"contacts", "one", "two"}, 2, "", "unexpected argument 'two' found"},
      {"positional-where-none", {"read", "-a", "x", "-u", "1", "extra"}, 2, "", "unexpected argument 'extra' found"},
      {"missing-query", {"search"}, 2, "", "the following required argument was not provided: <QUERY>"},
      {"missing-to", {"move", "-a", "x", "-u", "1"}, 2, "", "the following required argument was not provided: --to <TO>"},
      {"missing-all", {"move"}, 2, "",
       "the following required arguments were not provided:\n  --account <ACCOUNT>\n  --uid <UID>\n  --to <TO>"},
      {"to-has-no-short-letter", {"move", "-a", "x", "-t", "y"}, 2, "", "unexpected argument '-t' found"},
      {"missing-uid", {"read", "-a", "x"}, 2, "", "not provided: --uid <UID>"},
      // A change asked of no message is a mistake, never "Moved 0 message(s)".
      {"seen-without-uid", {"seen", "-a", "x"}, 2, "", "not provided: --uid <UID>"},
      {"flag-without-uid", {"flag", "-a", "x"}, 2, "", "not provided: --uid <UID>"},
      {"archive-without-uid", {"archive", "-a", "x"}, 2, "", "not provided: --uid <UID>"},
      {"move-without-uid", {"move", "-a", "Home", "--to", "Archive"}, 2, "",
       "the following required argument was not provided: --uid <UID>"},
      {"delete-without-uid", {"delete", "-a", "x", "--yes"}, 2, "", "not provided: --uid <UID>"},
      {"value-missing-at-end", {"list", "--limit"}, 2, "",
       "error: a value is required for '--limit <LIMIT>' but none was supplied"},
      {"not-a-number", {"list", "-n", "ten"}, 2, "",
       "invalid value 'ten' for '--limit <LIMIT>': expected a whole number from 0 to 4294967295"},
      {"u32-too-large", {"list", "--limit", "4294967296"}, 2, "", "invalid value '4294967296'"},
      {"u32-negative", {"list", "--limit=-1"}, 2, "", "invalid value '-1'"},
      {"u32-signed-plus", {"list", "--limit", "+5"}, 2, "", "invalid value '+5'"},
      {"i64-not-a-number", {"calendar", "--days", "soon"}, 2, "", "invalid value 'soon' for '--days <DAYS>'"},
      {"i64-too-large", {"calendar", "--back", "9223372036854775808"}, 2, "", "invalid value '9223372036854775808'"},
      {"uid-list-bad-piece", {"seen", "-a", "x", "-u", "4,x"}, 2, "", "invalid value 'x' for '--uid <UID>'"},
      {"uid-list-bad-word", {"seen", "-a", "x", "-u", "4x"}, 2, "", "invalid value '4x' for '--uid <UID>'"},
      {"uid-list-empty-piece", {"seen", "-a", "x", "-u", "4,"}, 2, "", "invalid value '' for '--uid <UID>'"},
      {"empty-config-dir", {"--config-dir=", "accounts"}, 2, "", "a value is required for '--config-dir <DIR>'"},
      {"empty-config-dir-after", {"accounts", "--config-dir", ""}, 2, "", "a value is required for '--config-dir <DIR>'"},
      {"flag-with-value", {"--json=false", "accounts"}, 2, "", "unexpected value 'false' for '--json' found"},
      {"text-not-utf8", {"list", "-a", "\xff"}, 2, "", "invalid UTF-8 was detected in the value of '--account <ACCOUNT>'"},
      // Usage errors show the usage line of the command they are about.
      {"usage-line", {"folders"}, 2, "", "Usage: tovramail folders [OPTIONS] --account <ACCOUNT>\n\nFor more"},
  };
  for (const auto& c : cases) check(c);
}

TEST_F(CommandLine, SingleValuedOptionsAndFlagsAppearAtMostOnce) {
  // Global options are counted over the whole line, so one `--json` before the command and one
  // after it are two. `--uid` is single for `read` but a list for `seen`. The accumulating rows
  // succeed by reaching kNoAccounts; the attachment row names files that were never created, so
  // the account has to be reported first.
  const LineCase cases[] = {
      {"uid-of-read", {"read", "-a", "x", "-u", "1", "-u", "2"}, 2, "",
       "the argument '--uid <UID>' cannot be used multiple times"},
      {"flag-twice", {"list", "--unread", "--unread"}, 2, "", "the argument '--unread' cannot be used multiple times"},
      {"subject-twice", {"send", "-a", "x", "--subject", "a", "--subject", "b"}, 2, "",
       "the argument '--subject <SUBJECT>' cannot be used multiple times"},
      {"global-on-both-sides", {"--json", "list", "--json"}, 2, "", "the argument '--json' cannot be used multiple times"},
      {"config-dir-twice", {"--config-dir", "a", "list", "--config-dir", "b"}, 2, "",
       "the argument '--config-dir <DIR>' cannot be used multiple times"},
      // Lists accumulate instead.
      {"uid-list-repeated", {"seen", "-a", "x", "-u", "4,5", "-u", "9"}, 4, "", kNoAccounts},
      {"to-repeated", {"draft", "-a", "x", "--to", "a@x,b@y", "--to", "c@z"}, 4, "", kNoAccounts},
      {"attach-repeated", {"send", "-a", "x", "--attach", "a,b.txt", "--attach", "c"}, 4, "", kNoAccounts},
  };
  for (const auto& c : cases) check(c);
}

TEST_F(CommandLine, AcceptedCommandLinesReachTheirCommand) {
  // Each row passes parsing, and its answer shows how far it got. `delete` without `--yes` exits 1
  // rather than 4, so the confirmation is asked for before any account is looked up.
  // -9223372036854775808 is the lowest signed 64-bit value and must be taken without overflow.
  // After `--`, "-urgent" is a query and not an option. An empty account or folder is accepted as
  // a value, whereas an empty `--config-dir` is a usage error.
  const LineCase cases[] = {
      {"limit-zero", {"list", "-n", "0"}, 5, "Nothing here.\n", "\n"},
      {"negative-with-equals", {"calendar", "--back=-3"}, 0, "Nothing scheduled.\n", ""},
      {"negative-as-next-word", {"calendar", "--days", "-3"}, 0, "Nothing scheduled.\n", ""},
      {"i64-minimum", {"calendar", "--back=-9223372036854775808"}, 0, "Nothing scheduled.\n", ""},
      {"contacts-without-query", {"contacts"}, 5, "The address book is empty.", "\n"},
      {"query-after-double-dash", {"search", "--", "-urgent"}, 5, "Nothing here.\n", "\n"},
      {"empty-texts", {"list", "-a", "", "-f", ""}, 4, "", kNoAccounts},
      {"empty-value-with-equals", {"list", "--account="}, 4, "", kNoAccounts},
      {"delete-without-yes-parses", {"delete", "-a", "x", "-u", "1"}, 1, "", "Deleting 1 message(s) needs --yes."},
      {"outbox-both-ids", {"outbox", "--cancel", "a", "--retry", "b"}, 2, "",
       "add --yes to discard a queued message without sending it"},
      {"config-dir-after", {"accounts", "--config-dir", "elsewhere"}, 0, "No accounts yet.", ""},
      {"attached-short-value", {"list", "-n5"}, 5, "Nothing here.\n", "\n"},
  };
  for (const auto& c : cases) check(c);
}

TEST_F(CommandLine, FailuresWithJsonAreOneCompactObjectOnStandardOutput) {
  // Compared as a whole, so key order, the missing spaces and the single closing newline are all
  // part of what scripts may rely on.
  const std::string failed = "{\"error\":\"" + kNoAccounts + "\",\"ok\":false}\n";
  // The same failure with `--json` before and after the command must give identical output. The
  // temporary vector is itself the range of the loop, so it lives until the loop ends.
  for (const auto& args :
       std::vector<std::vector<std::string>>{{"--json", "folders", "-a", "x"}, {"folders", "-a", "x", "--json"}}) {
    ProgramRun result = run(args);
    EXPECT_EQ(result.exit_code, 4);
    EXPECT_EQ(result.out, failed) << args[0];
    EXPECT_EQ(result.err, "");
  }
  // Without `--json` the same failure changes streams: the sentence goes to standard error and
  // standard output stays empty.
  ProgramRun text = run({"folders", "-a", "x"});
  EXPECT_EQ(text.out, "");
  EXPECT_EQ(text.err, kNoAccounts + "\n");

  // outbox --send prints one JSON document, whatever the pass found.
  ProgramRun outbox = run({"outbox", "--send", "--json"});
  EXPECT_EQ(outbox.exit_code, 0);
  // A successful result is indented by two spaces and spread over lines, while a failure is one
  // compact line. An empty outbox still lists every count as zero and `problems` as an empty
  // array, so a reader need not test for absent keys.
  EXPECT_EQ(outbox.out, "{\n  \"failed\": 0,\n  \"ok\": true,\n  \"problems\": [],\n  \"sent\": 0,\n  \"waiting\": 0\n}\n");
  EXPECT_EQ(outbox.err, "");
}

TEST_F(CommandLine, EverySubcommandReachesItsBodyAfterOpeningTheWorkspace) {
  // None of these can get past the account lookup, so the other values need not exist: UID 7 is in
  // no folder, and `draft` names no recipient. `send --dry-run` is held to the same rule although
  // it would send nothing.
  const std::vector<std::vector<std::string>> lines = {
      {"send", "-a", "w", "--to", "x@example.org", "--dry-run"},
      {"reply", "-a", "w", "-u", "7", "--all"},
      {"forward", "-a", "w", "-u", "7"},
      {"draft", "-a", "w"},
      {"signature", "-a", "w"},
      {"guidance", "-a", "w", "--situation", "travel"},
  };
  for (const auto& line : lines) {
    ProgramRun result = run(line);
    EXPECT_EQ(result.exit_code, 4) << line[0];
    EXPECT_EQ(result.err, kNoAccounts + "\n") << line[0];
  }
  // The outbox can be shown without any account, so it succeeds where the commands above stop with
  // exit code 4.
  ProgramRun outbox = run({"outbox"});
  EXPECT_EQ(outbox.exit_code, 0);
  EXPECT_EQ(outbox.out, "Nothing waiting.\n");
  // Every one opened the workspace first.
  EXPECT_TRUE(std::filesystem::exists(dir_ / "config" / "mail-cache.db"));
}

// Every option of every command says what it is for, and what it says is
// true: deleting moves to Trash where the account has one.
TEST_F(CommandLine, EveryOptionIsDescribed) {
  // The names are written out by hand here and again in HelpScreensFollowTheModel. A new command
  // is not checked until it is added to both lists.
  for (const char* name : {"accounts", "folders", "list", "read", "search", "seen", "flag", "archive", "move",
                           "delete", "send", "reply", "forward", "draft", "contacts", "calendar", "signature",
                           "test", "guidance", "outbox", "doctor"}) {
    const std::string help = run({"help", name}).out;
    // Everything after this heading is taken to be option lines. A description wrapped onto a
    // second line, or a closing paragraph, would normally fail the check below for want of a
    // column gap.
    std::size_t at = help.find("Options:\n");
    ASSERT_NE(at, std::string::npos) << name;
    // `end` is the newline before the line to check, and `at` then moves to that line's start so
    // that the next search finds its end. For "Options:\n  -h, --help  Print help\n", `end` is 8
    // and the line starts at 9; the next newline, at 33, is the last character of the text, so the
    // loop stops.
    for (std::size_t end = 0; (end = help.find('\n', at)) != std::string::npos && end + 1 < help.size(); at = end + 1) {
      const std::string line = help.substr(end + 1, help.find('\n', end + 1) - end - 1);
      if (line.empty() || line.find("Options:") == 0) continue;
      // Indentation has to be skipped first, because options without a short letter are indented
      // by six spaces and the search for a double space would otherwise stop there.
      const std::size_t spec = line.find_first_not_of(' ');
      // Names and value placeholders are separated by single spaces, so the first double space
      // marks the end of the option column. In "  -h, --help  Print help" `spec` is 2 and `gap` is
      // 12. The check then wants something other than spaces after the gap, so trailing blanks do
      // not pass as a description.
      const std::size_t gap = line.find("  ", spec);
      EXPECT_TRUE(gap != std::string::npos && line.find_first_not_of(' ', gap) != std::string::npos)
          << name << ": " << line;
    }
  }
  const std::string del = run({"help", "delete"}).out;
  EXPECT_NE(del.find("Messages are moved to Trash where the account has one"), std::string::npos) << del;
  EXPECT_EQ(del.find("not reversible"), std::string::npos) << del;
}

TEST_F(CommandLine, HelpScreensFollowTheModel) {
  ProgramRun list = run({"help", "list"});
  // The whole screen is compared, including column widths: descriptions start two spaces after the
  // longest option, `--account <ACCOUNT>` or `--config-dir <DIR>`. A longer option name or a new
  // default changes this text.
  EXPECT_EQ(list.out,
            "List messages. Without --account, lists every account's inbox\n"
            "\n"
            "Usage: tovramail list [OPTIONS]\n"
            "\n"
            "Options:\n"
            "  -a, --account <ACCOUNT>  Only this account (its name, e-mail address or id)\n"
            "  -f, --folder <FOLDER>    Folder path, or a role like inbox/sent/drafts/archive/junk/trash "
            "[default: inbox]\n"
            "  -n, --limit <LIMIT>      How many to show [default: 25]\n"
            "      --unread             Only messages that haven't been read\n"
            "      --flagged            Only starred messages\n"
            "      --refresh            Skip the cache and ask the server\n"
            "      --json               Emit machine-readable JSON instead of human-friendly text\n"
            "      --config-dir <DIR>   Use a specific Tovra Email config directory (overrides "
            "$TOVRAMAIL_CONFIG_DIR)\n"
            "  -h, --help               Print help\n");
  EXPECT_EQ(run({"list", "--help"}).out, list.out);
  EXPECT_EQ(run({"list", "-h"}).out, list.out) << "list has no long about text";

  // The no-argument screen is the short root help, on standard error.
  EXPECT_EQ(run({}).err, run({"-h"}).out);

  ProgramRun send = run({"send", "--help"});
  // A display name that holds a comma would be cut into two recipients, so
  // the help of --to says how to give such an address.
  const char* order[] = {"--account <ACCOUNT>", "--to <TO>",
                         "Recipient; repeat or comma-separate for several. A comma always splits, so give an "
                         "address whose display name holds one without the name\n",
                         "--cc <CC>", "--bcc <BCC>", "--subject <SUBJECT>", "--body <BODY>", "Plain-text body",
                         "--body-file <PATH>", "Read the plain-text body from a file (\"-\" for stdin)",
                         "--body-html <PATH>", "--attach <PATH>", "Attach a file; repeat for several",
                         "--dry-run", "Print what would be sent, and send nothing", "--json", "--config-dir <DIR>"};
  std::size_t at = 0;
  // Each search starts where the previous part was found, so the parts must appear in this order,
  // with other text allowed between them. ASSERT ends the test on the first missing part, since
  // there is then no position to search on from.
  for (const char* part : order) {
    std::size_t found = send.out.find(part, at);
    ASSERT_NE(found, std::string::npos) << part << " in order in\n" << send.out;
    at = found;
  }

  ProgramRun root = run({"--help"});
  std::size_t previous = 0;
  for (const char* name : {"accounts", "folders", "list", "read", "search", "seen", "flag", "archive", "move",
                           "delete", "send", "reply", "forward", "draft", "contacts", "calendar", "signature",
                           "test", "guidance", "outbox", "doctor", "help"}) {
    // The newline, two spaces and closing space tie the match to a command's own row. Without them
    // "list" or "read" could be found inside a description, and "help" inside `--help`. Starting
    // from `previous` also fixes the order of the commands, with `help` last.
    std::size_t found = root.out.find("\n  " + std::string(name) + " ", previous);
    ASSERT_NE(found, std::string::npos) << name;
    previous = found;
  }
}

}  // namespace
}  // namespace tovra::cli
