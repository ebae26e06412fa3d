// list, read, folders and search run as the built tovramail with Dovecot
// stopped after a sync: what was cached answers, in text and JSON, and what
// was not says that the server could not be reached; a search that could not
// run is a failure, never "nothing found". Over several accounts, one that
// cannot be reached is said beside the others' rows.

#include <algorithm>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "mail_fixture.hpp"
#include "peers/process.hpp"

namespace tovra::cli::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// The shared server is away while this lives, and serves again after it,
// even when the test fails half-way.
class ServerStopped {
 public:
  ServerStopped() { shared_dovecot().stop_serving(); }
  ~ServerStopped() { shared_dovecot().start_serving(); }
  ServerStopped(const ServerStopped&) = delete;
  ServerStopped& operator=(const ServerStopped&) = delete;
};

class ReadingCommandsOffline : public MailCommands {
 protected:
  ReadingCommandsOffline() {
    deliver("INBOX", mail("first", "Mon, 01 Jan 2024 10:00:00 +0000", "Kept for later.\r\n"));
    deliver("INBOX", mail("second", "Tue, 02 Jan 2024 10:00:00 +0000"));
    deliver("Sent", mail("sent one", "Wed, 03 Jan 2024 10:00:00 +0000"), true);
  }

  // The sentence a command gives while the server is stopped.
  std::string unreachable() const { return "could not reach localhost:" + std::to_string(account_.incoming.port); }

  // The failure, in text and as the JSON failure object.
  void expect_unreachable(const std::vector<std::string>& args) {
    ProgramRun text = run(args);
    EXPECT_EQ(text.exit_code, 1) << args[0] << "\n" << text.err;
    EXPECT_THAT(text.err, StartsWith(unreachable())) << args[0];
    EXPECT_EQ(text.out, "");
    std::vector<std::string> with_json = args;
    with_json.emplace_back("--json");
    ProgramRun json = run(with_json);
    EXPECT_EQ(json.exit_code, 1) << args[0];
    nlohmann::json failure = nlohmann::json::parse(json.out, nullptr, false);
    ASSERT_TRUE(failure.is_object()) << json.out;
    EXPECT_EQ(failure["ok"], false) << json.out;
    EXPECT_THAT(failure.value("error", ""), StartsWith(unreachable())) << json.out;
  }
};

TEST_F(ReadingCommandsOffline, CachedListsMessagesAndFoldersAnswer) {
  // The sync: the folders listed (and kept), both folders' rows and the
  // first message's body cached.
  auto online_folders = run_json({"folders", "-a", "Work"});
  EXPECT_EQ(online_folders["last_known"], false);
  EXPECT_FALSE(online_folders.contains("note"));
  const std::string folders_text = run({"folders", "-a", "Work"}).out;
  const std::vector<std::uint32_t> inbox = uids("inbox");
  ASSERT_EQ(inbox.size(), 2u);
  ASSERT_EQ(uids("sent").size(), 1u);
  const std::string first = std::to_string(inbox[1]);
  const std::string second = std::to_string(inbox[0]);
  auto online_read = run_json({"read", "-a", "Work", "-u", first});

  ServerStopped stopped;

  // The folder text as a role word (either case) and as a path.
  struct Listing {
    std::vector<std::string> args;
    std::vector<std::string> subjects;
  };
  const std::vector<Listing> listings = {
      {{"list", "-a", "Work"}, {"second", "first"}},
      {{"list", "-a", "Work", "-f", "INBOX"}, {"second", "first"}},
      {{"list", "-a", "Work", "-f", "inbox"}, {"second", "first"}},
      {{"list", "-a", "Work", "-f", "sent"}, {"sent one"}},
      {{"list", "-a", "Work", "-f", "Sent"}, {"sent one"}},
  };
  for (const Listing& listing : listings) {
    const std::string& folder = listing.args.back();
    ProgramRun text = run(listing.args);
    EXPECT_EQ(text.exit_code, 0) << folder << "\n" << text.err;
    EXPECT_EQ(text.err, "") << folder;
    for (const std::string& subject : listing.subjects) EXPECT_THAT(text.out, HasSubstr(subject)) << folder;
    auto json = run_json(listing.args);
    ASSERT_EQ(json["count"], listing.subjects.size()) << folder;
    for (std::size_t i = 0; i < listing.subjects.size(); ++i) {
      EXPECT_EQ(json["messages"][i]["subject"], listing.subjects[i]) << folder;
    }
  }

  ProgramRun read = run({"read", "-a", "Work", "-u", first});
  EXPECT_EQ(read.exit_code, 0) << read.err;
  EXPECT_THAT(read.out, HasSubstr("Subject: first\nAccount: Work  ·  INBOX  ·  uid " + first + "\n\nKept for later.\n"));
  EXPECT_EQ(run_json({"read", "-a", "Work", "-u", first, "-f", "INBOX"}), online_read);

  ProgramRun folders = run({"folders", "-a", "Work"});
  EXPECT_EQ(folders.exit_code, 0) << folders.err;
  EXPECT_EQ(folders.out, folders_text);
  EXPECT_THAT(folders.err, StartsWith("These are the last known folders: " + unreachable()));
  auto kept_folders = run_json({"folders", "-a", "Work"});
  EXPECT_EQ(kept_folders["folders"], online_folders["folders"]);
  EXPECT_EQ(kept_folders["last_known"], true);
  EXPECT_THAT(kept_folders["note"].get<std::string>(), StartsWith("These are the last known folders: " + unreachable()));

  // What the cache cannot answer says why, and the server is not asked
  // for what it was asked for.
  expect_unreachable({"read", "-a", "Work", "-u", second});
  expect_unreachable({"read", "-a", "Work", "-u", first, "--mark-read"});
  expect_unreachable({"list", "-a", "Work", "-f", "archive"});

  // Asked to refresh, the listing answers from the cache and says that the
  // server could not be reached: one line, one entry of `problems`, exit 0.
  ProgramRun refreshed = run({"list", "-a", "Work", "--refresh"});
  EXPECT_EQ(refreshed.exit_code, 0) << refreshed.err;
  EXPECT_THAT(refreshed.out, HasSubstr("second"));
  EXPECT_THAT(refreshed.err, StartsWith("Work: " + unreachable()));
  EXPECT_EQ(std::count(refreshed.err.begin(), refreshed.err.end(), '\n'), 1) << refreshed.err;
  auto refreshed_json = run_json({"list", "-a", "Work", "--refresh"});
  EXPECT_EQ(refreshed_json["count"], 2);
  ASSERT_EQ(refreshed_json["problems"].size(), 1u) << refreshed_json;
  EXPECT_EQ(refreshed_json["problems"][0]["account"], "Work");
  EXPECT_THAT(refreshed_json["problems"][0]["error"].get<std::string>(), StartsWith(unreachable()));
  // Nothing cached for it: the failure is the answer.
  expect_unreachable({"list", "-a", "Work", "-f", "Drafts", "--refresh"});
}

// The search needs the server: without it, the search fails, said as the
// listing says it, with its exit code; it is never "Nothing here.".
// The unified inbox answers from the cache and says which account it could
// not reach.
TEST_F(ReadingCommandsOffline, SearchFailsAndTheUnifiedInboxAnswersFromTheCache) {
  ASSERT_EQ(run({"folders", "-a", "Work"}).exit_code, 0);
  ASSERT_EQ(uids("inbox").size(), 2u);
  ServerStopped stopped;

  expect_unreachable({"search", "-a", "Work", "Hello"});
  ProgramRun every = run({"search", "Hello"});
  EXPECT_EQ(every.exit_code, 1) << every.err;
  EXPECT_THAT(every.err, StartsWith("Work: " + unreachable()));
  EXPECT_EQ(every.out, "");

  // Without --refresh the answer is the cache's, and the server is not
  // asked at all.
  ProgramRun unified = run({"list"});
  EXPECT_EQ(unified.exit_code, 0) << unified.err;
  EXPECT_THAT(unified.out, HasSubstr("second"));
  EXPECT_THAT(unified.out, HasSubstr("first"));
  EXPECT_EQ(unified.err, "");
  EXPECT_FALSE(run_json({"list"}).contains("problems"));

  // Refresh asks for what the cache cannot give: the rows are the cache's,
  // and the problem says the server was not reached.
  ProgramRun refreshed_text = run({"list", "--refresh"});
  EXPECT_EQ(refreshed_text.exit_code, 0) << refreshed_text.err;
  EXPECT_THAT(refreshed_text.err, StartsWith("Work: " + unreachable()));
  EXPECT_EQ(std::count(refreshed_text.err.begin(), refreshed_text.err.end(), '\n'), 1) << refreshed_text.err;
  auto refreshed = run_json({"list", "--refresh"});
  EXPECT_EQ(refreshed["count"], 2);
  ASSERT_EQ(refreshed["problems"].size(), 1u) << refreshed;
  EXPECT_EQ(refreshed["problems"][0]["account"], "Work");
  EXPECT_THAT(refreshed["problems"][0]["error"].get<std::string>(), StartsWith(unreachable()));
}

// Two accounts, one of them on a port nobody listens on: the other's rows,
// and one line (or one entry of `problems`) for the one that could not be
// read; that one alone is the failure.
TEST_F(ReadingCommandsOffline, OneAccountDownLeavesTheOthersRows) {
  Account home = imap_account("Home", user_.name);
  home.incoming.port = peers::free_port();
  save(home, user_.password);
  const std::string down = "Home: could not reach localhost:" + std::to_string(home.incoming.port);

  struct Across {
    std::vector<std::string> args;
    std::vector<std::string> subjects;
  };
  const std::vector<Across> commands = {
      {{"list"}, {"second", "first"}},
      {{"list", "--refresh"}, {"second", "first"}},
      {{"list", "-f", "sent"}, {"sent one"}},
      {{"search", "Hello"}, {"second"}},
  };
  for (const Across& command : commands) {
    const std::string name = command.args.size() > 1 ? command.args[0] + " " + command.args[1] : command.args[0];
    ProgramRun text = run(command.args);
    EXPECT_EQ(text.exit_code, 0) << name << "\n" << text.err;
    for (const std::string& subject : command.subjects) EXPECT_THAT(text.out, HasSubstr(subject)) << name;
    EXPECT_THAT(text.err, StartsWith(down)) << name;
    EXPECT_EQ(std::count(text.err.begin(), text.err.end(), '\n'), 1) << name << "\n" << text.err;

    auto json = run_json(command.args);
    EXPECT_EQ(json["count"], command.subjects.size()) << name;
    ASSERT_EQ(json["problems"].size(), 1u) << name << "\n" << json;
    EXPECT_EQ(json["problems"][0]["account"], "Home") << name;
    EXPECT_THAT(json["problems"][0]["error"].get<std::string>(), StartsWith(down.substr(6))) << name;
  }

  ProgramRun alone = run({"search", "Hello", "-a", "Home"});
  EXPECT_EQ(alone.exit_code, 1) << alone.err;
  EXPECT_THAT(alone.err, StartsWith(down.substr(6)));
  EXPECT_EQ(alone.out, "");
  ProgramRun nothing = run({"search", "no such words"});
  EXPECT_EQ(nothing.exit_code, 5) << "Work was searched and found nothing";
  EXPECT_EQ(nothing.out, "Nothing here.\n");
  EXPECT_THAT(nothing.err, StartsWith(down));
}

// Every listing of the folders is kept, also the one a role word needs:
// after lists alone, the folders and a role word answer offline.
TEST_F(ReadingCommandsOffline, ListsAloneKeepTheFoldersForLater) {
  ASSERT_EQ(run({"list", "-a", "Work", "--refresh"}).exit_code, 0);
  ASSERT_EQ(run({"list", "-a", "Work", "-f", "sent", "--refresh"}).exit_code, 0);
  ServerStopped stopped;

  ProgramRun sent = run({"list", "-a", "Work", "-f", "Sent"});
  EXPECT_EQ(sent.exit_code, 0) << sent.err;
  EXPECT_THAT(sent.out, HasSubstr("sent one"));
  EXPECT_EQ(run_json({"list", "-a", "Work", "-f", "sent"})["messages"][0]["subject"], "sent one");
  ProgramRun folders = run({"folders", "-a", "Work"});
  EXPECT_EQ(folders.exit_code, 0) << folders.err;
  EXPECT_THAT(folders.out, HasSubstr("Sent  [sent]\n"));
  EXPECT_THAT(folders.err, StartsWith("These are the last known folders: " + unreachable()));
}

// A paused account's server is not asked: its roles come from the kept
// listing, not from a listing this run never made.
TEST_F(ReadingCommandsOffline, PausedAccountFindsItsFoldersInTheKeptListing) {
  ASSERT_EQ(run({"folders", "-a", "Work"}).exit_code, 0);
  ASSERT_EQ(uids("sent").size(), 1u);
  Account paused = account_;
  paused.paused = true;
  save(paused, user_.password);

  EXPECT_EQ(run_json({"list", "-a", "Work", "-f", "sent"})["messages"][0]["subject"], "sent one");
  ProgramRun folders = run({"folders", "-a", "Work"});
  EXPECT_EQ(folders.exit_code, 0) << folders.err;
  EXPECT_EQ(folders.err, "These are the last known folders: Work is paused\n");
  EXPECT_THAT(folders.out, HasSubstr("Sent  [sent]\n"));
  ProgramRun refresh = run({"list", "-a", "Work", "-f", "sent", "--refresh"});
  EXPECT_EQ(refresh.exit_code, 1);
  EXPECT_EQ(refresh.err, "Work is paused\n");
}

}  // namespace
}  // namespace tovra::cli::testing
