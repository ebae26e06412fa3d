// Both programs on one configuration folder against Dovecot: a UID is acted
// on only in the mailbox it was listed from. The page's row carries its
// folder's UIDVALIDITY and its account's version, and tovramail keeps what
// its own last listing showed, so the other program's refresh of a folder
// made again (or of an account moved to another mailbox) never lets an old
// UID reach a new message. A refresh read under an older UIDVALIDITY writes
// nothing.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <ctime>
#include <thread>

#include "engine/imap/command.hpp"
#include "engine/actions/year_archive_job.hpp"
#include "engine/imap/connect.hpp"
#include "engine/sync/sync_folder.hpp"
#include "mailbox_fixture.hpp"
#include "peers/process.hpp"
#include "support/temp_dir.hpp"
#include "store/records_json.hpp"

namespace tovra::desktop::test {
namespace {

const std::string kListedLabChanged = "the folder Lab changed on the server; its list was cleared, refresh it";
const std::string kListedLabBefore = "the folder Lab changed since tovramail last listed it; list it again";
const std::string kLabListingUnknown =
    "it is not known which listing of Lab these messages were shown in; list the folder again";

struct ListedCliRun {
  int status = -1;
  std::string printed;
};

class ListedMailboxTest : public MailboxTest {
 protected:
  ~ListedMailboxTest() override {
    set_refresh_read_hook({});
    set_archive_download_hook({});
  }

  ListedCliRun tovramail(std::vector<std::string> words) {
    std::vector<std::string> argv = {TOVRAMAIL_PATH, "--config-dir", config_dir().string()};
    argv.insert(argv.end(), words.begin(), words.end());
    ListedCliRun run;
    run.status = peers::run_program(argv, &run.printed);
    return run;
  }
  // tovramail's words on the account, and -u uid.
  std::vector<std::string> on(std::string command, std::uint32_t uid, std::vector<std::string> more = {}) {
    std::vector<std::string> words = {std::move(command), "-a", account_.id, "-f", "Lab", "-u", std::to_string(uid)};
    words.insert(words.end(), more.begin(), more.end());
    return words;
  }

  // Another client deletes Lab and makes it again: its messages get the
  // same UIDs under a new UIDVALIDITY.
  void make_lab_again(const std::vector<std::string>& subjects) {
    auto other = imap::connect_imap(account_, password_of(user_));
    ASSERT_TRUE(other.ok()) << other.error();
    imap::Session& session = other->session;
    ASSERT_TRUE(session.run(imap::CommandBuilder("DELETE").string("Lab", "folder name").build()).ok());
    ASSERT_TRUE(session.run(imap::CommandBuilder("CREATE").string("Lab", "folder name").build()).ok());
    int day = 1;
    for (const std::string& subject : subjects) {
      ASSERT_TRUE(session.append("Lab", {}, message("Cy <cy@example.test>", subject, day++)).ok());
    }
    (void)session.logout();
  }

  void lab_with(const std::vector<std::string>& subjects) {
    sync_testing::dovecot().create_folder(user_, "Lab");
    int day = 1;
    for (const std::string& subject : subjects) deliver("Lab", message("Ann <ann@example.test>", subject, day++));
  }

  // The arguments the page sends for an action by UID on a row it holds.
  static json::Value from_row(const json::Value& row, json::Value more = json::Value::object()) {
    json::Value args = {{"accountId", row["account_id"]},
                        {"folder", row["folder"]},
                        {"uidValidity", row["uid_validity"]},
                        {"accountVersion", row["account_version"]}};
    for (auto& [key, value] : more.items()) args[key] = value;
    return args;
  }

  // Every action by UID of the page, on the row.
  std::vector<std::pair<std::string, json::Value>> actions(const json::Value& row) {
    const json::Value uid = row["uid"];
    const json::Value uids = json::Value::array({uid});
    return {{"open_message", from_row(row, {{"uid", uid}})},
            {"set_seen", from_row(row, {{"uids", uids}, {"seen", true}})},
            {"set_flagged", from_row(row, {{"uids", uids}, {"flagged", true}})},
            {"move_messages", from_row(row, {{"uids", uids}, {"dest", "Junk"}})},
            {"archive_messages", from_row(row, {{"uids", uids}})},
            {"delete_messages", from_row(row, {{"uids", uids}})},
            {"reply_draft", from_row(row, {{"uid", uid}, {"replyAll", false}})},
            {"forward_draft", from_row(row, {{"uid", uid}})},
            {"save_attachment", from_row(row, {{"uid", uid}, {"index", 0}, {"destDir", config_dir().string()}})},
            {"export_pdf", from_row(row, {{"uid", uid}, {"path", (config_dir() / "m.pdf").string()}})}};
  }

  // The folder's messages on the server as they came: none read, starred or
  // gone elsewhere.
  void expect_untouched(const std::vector<std::string>& subjects, const std::string& folder = "Lab") {
    const json::Value listed = rows(account_, folder, true);
    std::vector<std::string> expected(subjects.rbegin(), subjects.rend());
    EXPECT_EQ(this->subjects(listed), expected);
    for (const json::Value& row : listed) {
      EXPECT_FALSE(row["seen"].get<bool>()) << row.dump();
      EXPECT_FALSE(row["flagged"].get<bool>()) << row.dump();
    }
    for (const char* elsewhere : {"Trash", "Junk", "Archive"}) {
      EXPECT_EQ(rows(account_, elsewhere, true).size(), 0u) << elsewhere;
    }
  }
};

// A call that says no listing is not checked against what the cache holds
// now, which the other program may have replaced: it is refused.
TEST_F(ListedMailboxTest, ACallByUidThatNamesNoListingIsRefusedAndTouchesNothing) {
  lab_with({"one", "two"});
  const json::Value listed = rows(account_, "Lab", true);
  auto actions_of_row = actions(listed[0]);
  actions_of_row.emplace_back("cleanup_delete", from_row(listed[0], {{"uids", json::Value::array({listed[0]["uid"]})}}));
  for (auto [name, args] : actions_of_row) {
    args.erase("uidValidity");
    EXPECT_EQ(call(name, args), error(kLabListingUnknown)) << name;
  }
  expect_untouched({"one", "two"});
}

TEST_F(ListedMailboxTest, ThePagesRowsOfAFolderMadeAgainActOnNothingAfterTovramailListedTheNewOne) {
  lab_with({"old 1", "old 2"});
  const json::Value listed = rows(account_, "Lab", true);
  const json::Value& old_row = row_of(listed, "old 2");
  ASSERT_TRUE(old_row["uid_validity"].get<std::uint32_t>() > 0) << old_row.dump();

  make_lab_again({"new 1", "new 2"});
  ASSERT_EQ(tovramail({"list", "-a", account_.id, "-f", "Lab", "--refresh"}).status, 0);
  // tovramail opens the new message: its body is cached under the new listing.
  ListedCliRun read = tovramail(on("read", old_row["uid"].get<std::uint32_t>()));
  ASSERT_EQ(read.status, 0) << read.printed;
  ASSERT_NE(read.printed.find("new 2"), std::string::npos) << read.printed;

  for (const auto& [name, args] : actions(old_row)) {
    EXPECT_EQ(call(name, args), error(kListedLabChanged)) << name;
  }
  // What tovramail listed stays in the cache for both programs.
  const json::Value kept = call("cached_messages", in(account_, "Lab")).value;
  EXPECT_EQ(subjects(kept), (std::vector<std::string>{"new 2", "new 1"}));
  expect_untouched({"new 1", "new 2"});

  // The rows listed again act on what they show.
  const json::Value again = rows(account_, "Lab");
  Answer opened = call("open_message", from_row(row_of(again, "new 2"), {{"uid", uid_of(again, "new 2")}}));
  ASSERT_TRUE(opened.ok) << opened.value;
  EXPECT_EQ(opened.value["subject"], "new 2");
}

TEST_F(ListedMailboxTest, TovramailRefusesItsUidsOfAFolderTheDesktopListedAgainAfterItWasMadeAgain) {
  lab_with({"old 1", "old 2"});
  ASSERT_EQ(tovramail({"list", "-a", account_.id, "-f", "Lab", "--refresh"}).status, 0);
  make_lab_again({"new 1", "new 2"});
  const json::Value desktop = rows(account_, "Lab", true);
  const std::uint32_t uid = uid_of(desktop, "new 2");
  ASSERT_TRUE(call("open_message", from_row(row_of(desktop, "new 2"), {{"uid", uid}})).ok) << "its body is cached";

  const std::vector<std::vector<std::string>> commands = {
      on("read", uid),           on("seen", uid),         on("flag", uid),
      on("move", uid, {"--to", "junk"}), on("archive", uid), on("delete", uid, {"--yes"}),
  };
  for (const auto& words : commands) {
    ListedCliRun refused = tovramail(words);
    EXPECT_NE(refused.status, 0) << words[0];
    EXPECT_NE(refused.printed.find(kListedLabBefore), std::string::npos) << words[0] << ": " << refused.printed;
  }
  // The desktop's rows are still the folder's: nothing was cleared.
  EXPECT_EQ(subjects(call("cached_messages", in(account_, "Lab")).value), (std::vector<std::string>{"new 2", "new 1"}));
  expect_untouched({"new 1", "new 2"});

  // Listed again by tovramail, its UIDs are good.
  ASSERT_EQ(tovramail({"list", "-a", account_.id, "-f", "Lab"}).status, 0);
  ListedCliRun deleted = tovramail(on("delete", uid, {"--yes"}));
  EXPECT_EQ(deleted.status, 0) << deleted.printed;
  EXPECT_NE(deleted.printed.find("Deleted 1 message(s)"), std::string::npos) << deleted.printed;
}

TEST_F(ListedMailboxTest, AnAccountMovedToAnotherMailboxRefusesWhatEitherProgramListedBefore) {
  for (int day = 1; day <= 2; ++day) deliver("INBOX", message("Ann <ann@example.test>", "old " + std::to_string(day), day));
  const json::Value old_rows = rows(account_, "INBOX", true);
  ASSERT_EQ(tovramail({"list", "-a", account_.id, "-f", "INBOX", "--refresh"}).status, 0);

  const std::string moved_to = sync_testing::user_name(sync_testing::next_user());
  for (int day = 1; day <= 2; ++day) {
    sync_testing::dovecot().deliver(moved_to, "INBOX", message("Bo <bo@example.test>", "new " + std::to_string(day), day));
  }
  Account moved = account_;
  moved.incoming.username = moved_to;
  ASSERT_TRUE(call("save_account", {{"account", serialize_account(moved)}, {"password", password_of(moved_to)}}).ok);
  const json::Value new_rows = rows(account_, "INBOX", true);

  // tovramail's UID of before the move.
  const std::uint32_t uid = uid_of(old_rows, "old 2");
  ListedCliRun refused = tovramail({"delete", "-a", account_.id, "-u", std::to_string(uid), "--yes"});
  EXPECT_NE(refused.status, 0) << refused.printed;
  EXPECT_NE(refused.printed.find("the folder INBOX changed since tovramail last listed it; list it again"),
            std::string::npos)
      << refused.printed;

  // The page's rows of before the move, after tovramail listed the new mailbox.
  ASSERT_EQ(tovramail({"list", "-a", account_.id, "-f", "INBOX", "--refresh"}).status, 0);
  for (const auto& [name, args] : actions(row_of(old_rows, "old 2"))) {
    Answer answer = call(name, args);
    EXPECT_FALSE(answer.ok) << name << ": " << answer.value;
  }
  expect_untouched({"new 1", "new 2"}, "INBOX");
}

// The desktop's refresh has read Lab as it was when the other program
// changes what the cache holds of it: what the refresh read is never written.
TEST_F(ListedMailboxTest, ARefreshReadBeforeTheFolderWasMadeAgainWritesNothing) {
  struct Case {
    const char* name;
    std::vector<std::string> other_program;  // run while the refresh is held
    std::vector<std::string> cached_after;
  };
  const std::vector<Case> cases = {
      {"tovramail listed the folder made again", {"list", "-f", "Lab", "--refresh"}, {"new 2", "new 1"}},
      {"tovramail found it changed and dropped its rows", {"delete", "-f", "Lab", "-u", "2", "--yes"}, {}},
  };
  lab_with({"old 1", "old 2"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const json::Value before = rows(account_, "Lab", true);
    ASSERT_EQ(before.size(), 2u);
    if (c.other_program[0] == "delete") {
      ASSERT_EQ(tovramail({"list", "-a", account_.id, "-f", "Lab"}).status, 0);
    }
    bool held = false;
    set_refresh_read_hook([&] {
      if (std::exchange(held, true)) return;
      make_lab_again({"new 1", "new 2"});
      std::vector<std::string> words = c.other_program;
      words.insert(words.begin() + 1, {"-a", account_.id});
      (void)tovramail(words);
    });
    Answer refreshed = call("list_messages", in(account_, "Lab", {{"refresh", true}}));
    set_refresh_read_hook({});
    ASSERT_TRUE(held);
    EXPECT_EQ(refreshed, error(kListedLabChanged));
    EXPECT_EQ(subjects(call("cached_messages", in(account_, "Lab")).value), c.cached_after);
    // The rows the page held before act on nothing.
    EXPECT_EQ(call("delete_messages", from_row(row_of(before, "old 2"), {{"uids", json::Value::array({2})}})),
              error(kListedLabChanged));
    expect_untouched({"new 1", "new 2"});
    // Back to two old messages for the next case.
    make_lab_again({"old 1", "old 2"});
  }
}

// The account is moved to another mailbox just as `tovramail delete -u N`
// starts: whichever settings the command reads, it never deletes message N of
// the new mailbox.
TEST_F(ListedMailboxTest, ASaveRacingTovramailsDeleteNeverDeletesInTheNewMailbox) {
  const std::string a = user_;
  const std::string b = sync_testing::user_name(sync_testing::next_user());
  for (int round = 1; round <= 8; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string subject = "round " + std::to_string(round);
    for (const std::string& user : {a, b}) sync_testing::dovecot().deliver(user, "INBOX", message("Ann <a@example.test>", subject, 1));
    const std::string from = round % 2 ? a : b;
    const std::string to = round % 2 ? b : a;
    ASSERT_EQ(tovramail({"list", "-a", account_.id, "-f", "INBOX", "--refresh"}).status, 0);
    const json::Value listed = rows(account_, "INBOX");
    const std::uint32_t uid = uid_of(listed, subject);

    ListedCliRun deleting;
    std::thread command([&] { deleting = tovramail({"delete", "-a", account_.id, "-u", std::to_string(uid), "--yes"}); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20 * (round - 1)));
    Account moved = account_;
    moved.incoming.username = to;
    Answer saved = call("save_account", {{"account", serialize_account(moved)}, {"password", password_of(to)}});
    command.join();
    ASSERT_TRUE(saved.ok) << saved.value;
    account_ = moved;

    const json::Value now = rows(account_, "INBOX", true);
    EXPECT_NO_THROW((void)uid_of(now, subject)) << "the new mailbox lost message " << uid << " (moved from " << from
                                                 << "); tovramail said: " << deleting.printed;
  }
}

// A save that leaves the account's server, port, user and protocol as they
// were stops none of its work: a refresh under way stores what it read.
TEST_F(ListedMailboxTest, ASaveThatKeepsTheMailboxStopsNoneOfTheAccountsWork) {
  lab_with({"one", "two"});
  bool saved = false;
  set_refresh_read_hook([&] {
    if (std::exchange(saved, true)) return;
    Account renamed = account_;
    renamed.name = "Renamed";
    EXPECT_TRUE(call("save_account", {{"account", serialize_account(renamed)}}).ok);
  });
  const json::Value listed = rows(account_, "Lab", true);
  set_refresh_read_hook({});
  ASSERT_TRUE(saved);
  EXPECT_EQ(subjects(listed), (std::vector<std::string>{"two", "one"}));
  // The rows keep their account's version: an action on them goes through.
  Answer starred = call("set_flagged", from_row(row_of(listed, "two"), {{"uids", json::Value::array({uid_of(listed, "two")})},
                                                                         {"flagged", true}}));
  EXPECT_TRUE(starred.ok) << starred.value;
}

// Several messages where some are gone: the others are acted on, and the
// answer names those that were not there; none there is the failure.
TEST_F(ListedMailboxTest, AnActionOnSeveralMessagesWhereSomeAreGoneActsOnTheOthers) {
  lab_with({"a", "b", "c"});
  const json::Value listed = rows(account_, "Lab", true);
  const std::uint32_t a = uid_of(listed, "a"), b = uid_of(listed, "b"), c = uid_of(listed, "c");
  sync_testing::dovecot().move(user_, c, "Lab", "Junk");
  const json::Value some = json::Value::array({a, c});
  struct Case {
    const char* name;
    json::Value more;
  };
  for (const Case& action : {Case{"set_flagged", {{"uids", some}, {"flagged", true}}},
                             Case{"set_seen", {{"uids", some}, {"seen", true}}},
                             Case{"move_messages", {{"uids", some}, {"dest", "Archive"}}}}) {
    Answer answer = call(action.name, from_row(listed[0], action.more));
    ASSERT_TRUE(answer.ok) << action.name << ": " << answer.value;
    EXPECT_EQ(answer.value["note"], "message " + std::to_string(c) + " is no longer in Lab") << action.name;
  }
  EXPECT_EQ(subjects(rows(account_, "Archive", true)), (std::vector<std::string>{"a"}));
  EXPECT_EQ(call("delete_messages", from_row(listed[0], {{"uids", json::Value::array({c})}})),
            error("that message is no longer in Lab"));
  EXPECT_EQ(subjects(rows(account_, "Lab", true)), (std::vector<std::string>{"b"}));
  (void)b;
}

// The clean-up's groups carry the mailbox their UIDs were found in: deleting
// them after the folder was made again touches nothing.
TEST_F(ListedMailboxTest, ACleanUpOfAFolderMadeAgainDeletesNothingThere) {
  // Arrived two years ago (a maildir file's time is its arrival), so the
  // clean-up finds them.
  sync_testing::dovecot().create_folder(user_, "Lab");
  int day = 1;
  for (const char* subject : {"old one", "old two"}) {
    const std::filesystem::path file =
        sync_testing::dovecot().deliver(user_, "Lab", message("Ann <ann@example.test>", subject, day++));
    const std::time_t arrived = std::time(nullptr) - 730 * kDay;
    const timespec times[2] = {{arrived, 0}, {arrived, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  }
  Answer scanned = call("cleanup_scan", {{"accountId", account_.id}, {"folder", "Lab"}});
  ASSERT_TRUE(scanned.ok) << scanned.value;
  json::Value picked;
  for (const json::Value& group : scanned.value) {
    if (group["count"] == 2) picked = group;
  }
  ASSERT_TRUE(picked.is_object()) << "no group holds both: " << scanned.value.dump();
  EXPECT_GT(picked["uid_validity"].get<std::uint32_t>(), 0u);

  make_lab_again({"new one", "new two"});
  EXPECT_EQ(call("cleanup_delete", {{"accountId", account_.id},
                                    {"folder", "Lab"},
                                    {"uids", picked["uids"]},
                                    {"uidValidity", picked["uid_validity"]},
                                    {"accountVersion", picked["account_version"]}}),
            error(kListedLabChanged));
  expect_untouched({"new one", "new two"});
}

// tovramail's search shows UIDs as its listing does: once the folder was made
// again and the desktop listed the new one, a searched UID deletes nothing.
TEST_F(ListedMailboxTest, TovramailRefusesASearchedUidOfAFolderTheDesktopListedAgain) {
  lab_with({"old 1", "old 2"});
  ListedCliRun searched = tovramail({"search", "-a", account_.id, "-f", "Lab", "old"});
  ASSERT_EQ(searched.status, 0) << searched.printed;
  ASSERT_NE(searched.printed.find("old 2"), std::string::npos) << searched.printed;
  make_lab_again({"new 1", "new 2"});
  const std::uint32_t uid = uid_of(rows(account_, "Lab", true), "new 2");

  ListedCliRun refused = tovramail(on("delete", uid, {"--yes"}));
  EXPECT_EQ(refused.status, 1) << refused.printed;
  EXPECT_NE(refused.printed.find(kListedLabBefore), std::string::npos) << refused.printed;
  expect_untouched({"new 1", "new 2"});

  // Searched again, its UIDs are the new folder's.
  ASSERT_EQ(tovramail({"search", "-a", account_.id, "-f", "Lab", "new"}).status, 0);
  ListedCliRun deleted = tovramail(on("delete", uid, {"--yes"}));
  EXPECT_EQ(deleted.status, 0) << deleted.printed;
  EXPECT_EQ(subjects(rows(account_, "Trash", true)), (std::vector<std::string>{"new 2"}));
}

// The account is moved to another user whose Inbox has the same UIDVALIDITY
// and the desktop lists it: a UID tovramail never showed is refused, one it
// showed of the old mailbox is refused by the account's version.
TEST_F(ListedMailboxTest, AnAccountMovedToAMailboxOfTheSameUidValidityDeletesNothingThere) {
  for (int day = 1; day <= 2; ++day) deliver("INBOX", message("Ann <ann@example.test>", "old " + std::to_string(day), day));
  const json::Value old_rows = rows(account_, "INBOX", true);
  const std::uint32_t validity = old_rows[0]["uid_validity"].get<std::uint32_t>();
  const std::string moved_to = sync_testing::user_name(sync_testing::next_user());
  for (int day = 1; day <= 2; ++day) {
    sync_testing::dovecot().deliver(moved_to, "INBOX", message("Bo <bo@example.test>", "new " + std::to_string(day), day));
  }
  sync_testing::dovecot().set_uid_validity(moved_to, "INBOX", validity);
  Account moved = account_;
  moved.incoming.username = moved_to;
  ASSERT_TRUE(call("save_account", {{"account", serialize_account(moved)}, {"password", password_of(moved_to)}}).ok);
  const json::Value new_rows = rows(account_, "INBOX", true);
  ASSERT_EQ(new_rows[0]["uid_validity"].get<std::uint32_t>(), validity) << new_rows.dump();
  const std::uint32_t uid = uid_of(old_rows, "old 2");
  ASSERT_EQ(uid, uid_of(new_rows, "new 2"));

  const std::string never = "tovramail has not listed INBOX of " + account_.name +
                            ", so its UIDs name nothing shown here; list or search it first";
  const std::vector<std::vector<std::string>> commands = {
      {"read", "-u", std::to_string(uid)},         {"seen", "-u", std::to_string(uid)},
      {"flag", "-u", std::to_string(uid)},         {"move", "-u", std::to_string(uid), "--to", "junk"},
      {"archive", "-u", std::to_string(uid)},      {"delete", "-u", std::to_string(uid), "--yes"},
  };
  for (std::vector<std::string> words : commands) {
    words.insert(words.begin() + 1, {"-a", account_.id});
    ListedCliRun refused = tovramail(words);
    EXPECT_EQ(refused.status, 4) << words[0] << ": " << refused.printed;
    EXPECT_EQ(refused.printed, never + "\n") << words[0];
  }

  // Listed before the move: the same UIDVALIDITY does not make it the same mailbox.
  Account back = account_;
  back.incoming.username = user_;
  ASSERT_TRUE(call("save_account", {{"account", serialize_account(back)}, {"password", password_of(user_)}}).ok);
  ASSERT_EQ(tovramail({"list", "-a", account_.id, "-f", "INBOX", "--refresh"}).status, 0);
  ASSERT_TRUE(call("save_account", {{"account", serialize_account(moved)}, {"password", password_of(moved_to)}}).ok);
  ASSERT_EQ(subjects(rows(account_, "INBOX", true)), subjects(new_rows));
  ListedCliRun refused = tovramail({"delete", "-a", account_.id, "-u", std::to_string(uid), "--yes"});
  EXPECT_EQ(refused.status, 1) << refused.printed;
  EXPECT_NE(refused.printed.find("the folder INBOX changed since tovramail last listed it; list it again"),
            std::string::npos)
      << refused.printed;

  expect_untouched({"new 1", "new 2"}, "INBOX");
}

// Lab is made again while its year is downloaded: what came before is
// archived, nothing after is fetched, and nothing is removed from the new
// folder.
TEST_F(ListedMailboxTest, AYearArchiveOfAFolderMadeAgainMidRunRemovesNothing) {
  lab_with({"old 1", "old 2", "old 3"});
  set_archive_download_hook([&](std::size_t kept) {
    if (kept == 1) make_lab_again({"new 1", "new 2", "new 3"});
  });
  tovra::testing::TempDir out;
  const std::filesystem::path path = out / "year.zip";
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  Answer written = call("archive_year", {{"accountId", account_.id},
                                         {"folder", "Lab"},
                                         {"year", local.tm_year + 1900},
                                         {"path", path.string()},
                                         {"deleteAfter", true}});
  set_archive_download_hook({});
  ASSERT_TRUE(written.ok) << written.value.dump();
  EXPECT_EQ(written.value["archived"], 1) << written.value.dump();
  EXPECT_EQ(written.value["deleted"], 0) << written.value.dump();
  EXPECT_NE(written.value["problems"].dump().find("the folder Lab changed on the server"), std::string::npos)
      << written.value.dump();

  std::string archived;
  ASSERT_EQ(peers::run_program({"unzip", "-p", path.string(), "messages/*"}, &archived), 0) << archived;
  EXPECT_NE(archived.find("Subject: old 3"), std::string::npos) << archived;
  EXPECT_EQ(archived.find("Subject: new"), std::string::npos) << archived;
  expect_untouched({"new 1", "new 2", "new 3"});
}

}  // namespace
}  // namespace tovra::desktop::test
