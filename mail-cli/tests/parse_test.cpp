// The parsed record: which fields a command line fills, and with what.

#include <gtest/gtest.h>

#include "args.hpp"
#include "matches.hpp"

namespace tovra::cli {
namespace {

// Returns the parsed command line, or reports the parser's own error text and returns an empty
// record. ADD_FAILURE is used because the fatal checks of GoogleTest return without a value and do
// not compile in a function that has to return one.
Cli parse_ok(const std::vector<std::string>& args) {
  auto outcome = parse_command_line(args);
  if (auto* exit = std::get_if<ParseExit>(&outcome)) {
    ADD_FAILURE() << "rejected: " << exit->err;
    return {};
  }
  return std::get<Cli>(std::move(outcome));
}

// Parses the words and takes out the one subcommand type the test expects. A different subcommand
// is reported as a failure and gives a default record, so the comparisons that follow fail without
// a crash.
template <class Command>
Command parse_as(const std::vector<std::string>& args) {
  Cli cli = parse_ok(args);
  auto* command = std::get_if<Command>(&cli.command);
  if (command == nullptr) {
    ADD_FAILURE() << "another subcommand";
    return {};
  }
  // Returned by value, because the pointer leads into the local cli.
  return *command;
}

TEST(Parse, GlobalOptionsCountOnEitherSideOfTheSubcommand) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool json;
    std::optional<std::string> config_dir;
  };
  const Case cases[] = {
      {"none", {"accounts"}, false, std::nullopt},
      {"json-before", {"--json", "accounts"}, true, std::nullopt},
      {"json-after", {"accounts", "--json"}, true, std::nullopt},
      {"dir-before", {"--config-dir", "a b", "doctor"}, false, "a b"},
      {"dir-after", {"doctor", "--config-dir=rel/dir"}, false, "rel/dir"},
      {"both-split", {"--json", "list", "--config-dir", "/x"}, true, "/x"},
  };
  for (const auto& c : cases) {
    Cli cli = parse_ok(c.args);
    EXPECT_EQ(cli.json, c.json) << c.name;
    EXPECT_EQ(cli.config_dir.has_value(), c.config_dir.has_value()) << c.name;
    // The check above does not stop the test, so both sides have to be tested before they are
    // read.
    if (c.config_dir && cli.config_dir) {
      EXPECT_EQ(cli.config_dir->string(), *c.config_dir) << c.name;
    }
  }
}

TEST(Parse, DefaultsFillEveryDefaultedField) {
  // The records are compared as a whole, so a new field with a default shows up here. For list the
  // order is account, folder, limit and then the flags; a missing account stays nullopt and is not
  // replaced by a name.
  EXPECT_EQ(parse_as<ListCommand>({"list"}),
            (ListCommand{std::nullopt, "inbox", 25, false, false, false}));
  EXPECT_EQ(parse_as<SearchCommand>({"search", "q"}), (SearchCommand{"q", std::nullopt, "inbox", 25}));
  EXPECT_EQ(parse_as<ContactsCommand>({"contacts"}), (ContactsCommand{std::nullopt, 50}));
  EXPECT_EQ(parse_as<CalendarCommand>({"calendar"}), (CalendarCommand{7, 0, false}));
  EXPECT_EQ(parse_as<ReadCommand>({"read", "-a", "w", "-u", "3"}), (ReadCommand{"w", 3, "inbox", false, false}));
}

TEST(Parse, ValuesAreKeptExactlyAsTyped) {
  // Blanks around a name, an empty folder and a limit of 0 all pass. The parser neither trims nor
  // judges them, so the code that uses the record has to.
  auto list = parse_as<ListCommand>({"list", "-a", "  Work  ", "-f", "", "-n", "0", "--unread", "--flagged"});
  EXPECT_EQ(list.account, "  Work  ");
  EXPECT_EQ(list.folder, "");
  EXPECT_EQ(list.limit, 0u);
  EXPECT_TRUE(list.unread && list.flagged && !list.refresh);

  // The value may be joined to the short option, and the largest 32-bit number must still fit.
  EXPECT_EQ(parse_as<ListCommand>({"list", "-n4294967295"}).limit, 4294967295u);
  // A negative number is accepted as a value although it starts like an option, both after an
  // equals sign and as a word of its own. The record holds days first and then back, hence -2
  // before -3.
  EXPECT_EQ(parse_as<CalendarCommand>({"calendar", "--back=-3", "--days", "-2"}), (CalendarCommand{-2, -3, false}));
  // After the bare double dash a word is no longer read as an option, so a query may start with a
  // dash.
  EXPECT_EQ(parse_as<SearchCommand>({"search", "--", "-urgent"}).query, "-urgent");
  // An empty value is not the same as a missing option: the optional holds an empty string.
  EXPECT_EQ(parse_as<ListCommand>({"list", "--account="}).account, std::optional<std::string>(""));
  EXPECT_EQ(parse_as<SendCommand>({"send", "-a", "w", "--subject", "-- not an option"}).body_args.subject,
            "-- not an option");
}

// The parser is told only of the commands whose names appear among the
// words; one named as a value must still be taken as that value.
TEST(Parse, AValueThatNamesACommandStaysAValue) {
  EXPECT_EQ(parse_as<ListCommand>({"list", "--folder", "send"}).folder, "send");
  // Only the first "list" is the subcommand; the second belongs to -f, and "accounts" belongs to
  // -a.
  EXPECT_EQ(parse_as<ListCommand>({"list", "-f", "list", "-a", "accounts"}),
            (ListCommand{"accounts", "list", 25, false, false, false}));
  // The first word that names a command is here the value of --config-dir, so the subcommand is
  // the later "accounts".
  EXPECT_EQ(parse_ok({"--config-dir", "list", "accounts"}).config_dir->string(), "list");
  EXPECT_TRUE(std::holds_alternative<AccountsCommand>(parse_ok({"--config-dir", "list", "accounts"}).command));
  // All three words name commands, yet only the first acts as one: the second is the folder and
  // the third the query.
  EXPECT_EQ(parse_as<SearchCommand>({"search", "--folder", "search", "list"}), (SearchCommand{"list", std::nullopt, "search", 25}));
}

TEST(Parse, UidListsAccumulateAndSplitAtCommas) {
  // Repeated options add to the list, and each value is split at its commas, so "4,5" followed by
  // "9" gives three numbers in the order typed.
  EXPECT_EQ(parse_as<SeenCommand>({"seen", "-a", "w", "-u", "4,5", "-u", "9"}).uid,
            (std::vector<std::uint32_t>{4, 5, 9}));
  EXPECT_EQ(parse_as<DeleteCommand>({"delete", "-a", "w", "--uid=1,2,3", "--yes"}),
            (DeleteCommand{"w", {1, 2, 3}, "inbox", true}));
  EXPECT_EQ(parse_as<MoveCommand>({"move", "-a", "w", "-u", "8", "--to", "Archive/2024"}),
            (MoveCommand{"w", {8}, "inbox", "Archive/2024"}));
}

TEST(Parse, BodyArgumentsSplitAddressesButNotAttachments) {
  auto send = parse_as<SendCommand>({"send", "-a", "w", "--to", "a@x.org, \"Doe, J\" <j@y.org>", "--to", "c@z.org",
                                     "--cc", "d@x.org", "--attach", "report,final.pdf", "--attach", "b.txt",
                                     "--body", "hi", "--body-file", "-", "--dry-run"});
  // The split is at every comma, even one inside quotes, and blanks are kept. The first value
  // therefore gives three pieces and the second --to adds a fourth. Code that needs whole
  // addresses has to work from these pieces.
  EXPECT_EQ(send.body_args.to, (std::vector<std::string>{"a@x.org", " \"Doe", " J\" <j@y.org>", "c@z.org"}));
  EXPECT_EQ(send.body_args.cc, (std::vector<std::string>{"d@x.org"}));
  EXPECT_TRUE(send.body_args.bcc.empty());
  // A comma can be part of a file name, so each --attach stands for exactly one file.
  EXPECT_EQ(send.body_args.attach, (std::vector<std::string>{"report,final.pdf", "b.txt"}));
  // A body and a body file may both be given: the parser records the two and does not choose. The
  // dash is kept as plain text.
  EXPECT_EQ(send.body_args.body, "hi");
  EXPECT_EQ(send.body_args.body_file, "-");
  EXPECT_FALSE(send.body_args.subject.has_value());
  EXPECT_FALSE(send.body_args.body_html.has_value());
  EXPECT_TRUE(send.dry_run);

  EXPECT_EQ(parse_as<DraftCommand>({"draft", "-a", "w"}), (DraftCommand{"w", BodyArgs{}}));
  auto reply = parse_as<ReplyCommand>({"reply", "-a", "w", "-u", "12", "--all", "--body-html", "", "-f", "sent"});
  EXPECT_EQ(reply.uid, 12u);
  EXPECT_EQ(reply.folder, "sent");
  EXPECT_TRUE(reply.all);
  // An HTML body given as empty is present in the record, unlike one that was never given.
  EXPECT_EQ(reply.body_args.body_html, "");
  EXPECT_FALSE(reply.dry_run);
}

TEST(Parse, OutboxOptionsAreNotRelatedByTheParser) {
  // Asking to cancel and to retry at once is not an error at this stage. The record holds the id
  // to retry before the id to cancel.
  EXPECT_EQ(parse_as<OutboxCommand>({"outbox", "--cancel", "out_1", "--retry", "out_2"}),
            (OutboxCommand{false, "out_2", "out_1", false}));
  EXPECT_EQ(parse_as<OutboxCommand>({"outbox"}), (OutboxCommand{}));
  EXPECT_EQ(parse_as<GuidanceCommand>({"guidance", "-a", "w"}), (GuidanceCommand{"w", std::nullopt}));
}

TEST(CliFromMatches, EveryMissingPieceIsAUsageErrorNamingIt) {
  // Starts each case with the one global value that is always required, so the error comes from
  // the piece the case leaves out.
  auto with_json = [] {
    Matches m;
    m.root.set("json", false);
    return m;
  };
  struct Case {
    const char* name;
    Matches matches;
    const char* error;
  };
  Matches no_json;
  no_json.subcommand = "accounts";
  Matches no_subcommand = with_json();
  Matches unknown = with_json();
  unknown.subcommand = "frob";
  Matches folders = with_json();
  folders.subcommand = "folders";
  Matches list = with_json();
  // Only the limit is set. The missing account is not reported because it is optional for this
  // command, so the folder is the first gap in field order.
  list.subcommand = "list";
  list.command.set("limit", std::uint32_t{3});
  Matches list_flag = list;
  // With the folder filled in, the next gap is the unread flag. A flag has to be present in the
  // matches even when it is off, just as "json" is set to false above.
  list_flag.command.set("folder", std::string("inbox"));
  const Case cases[] = {
      {"json", no_json, "the following required argument was not provided: json"},
      {"subcommand", no_subcommand, "a subcommand is required but one was not provided"},
      {"unknown", unknown, "the subcommand 'frob' wasn't recognized"},
      {"account", folders, "the following required argument was not provided: account"},
      {"first-in-field-order", list, "the following required argument was not provided: folder"},
      {"flag", list_flag, "the following required argument was not provided: unread"},
  };
  for (const auto& c : cases) {
    auto cli = cli_from_matches(c.matches);
    // Fatal, because the next line reads the error, which exists only when the conversion failed.
    ASSERT_FALSE(cli.ok()) << c.name;
    EXPECT_EQ(cli.error(), c.error) << c.name;
  }
}

}  // namespace
}  // namespace tovra::cli
