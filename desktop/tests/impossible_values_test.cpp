// UIDs, years and limits that no message, archive or page can have are
// refused by the dispatcher with a sentence naming the argument, before the
// command asks a server or the cache; the values at the edges still work.

#include <gtest/gtest.h>

#include "desktop_fixture.hpp"
#include "mailbox_fixture.hpp"
#include "peers/process.hpp"

namespace tovra::desktop::test {
namespace {

const std::string kUidRange = "expected a whole number from 1 to 4294967295";
const std::string kYearRange = "expected a whole number from 1000 to 9998";
const std::string kLimitRange = "expected an unsigned 32-bit integer";

// An account whose server nobody listens on: a command that got as far as
// its server would answer that it could not connect.
class ImpossibleValues : public DesktopTest {
 protected:
  ImpossibleValues() {
    Account account;
    account.name = "Nowhere";
    account.email = "me@example.test";
    account.incoming.host = "127.0.0.1";
    account.incoming.port = peers::free_port();
    account.incoming.security = Security::none;
    account.incoming.username = "me@example.test";
    account_ = save(account);
  }

  // The arguments a command needs besides the one under test.
  json::Value arguments(const std::string& command) {
    json::Value args = {{"accountId", account_.id}, {"folder", "INBOX"}};
    if (command == "save_attachment") args.update({{"index", 0}, {"destDir", config_dir().string()}});
    if (command == "export_pdf" || command == "archive_year") args["path"] = (config_dir() / "out").string();
    if (command == "reply_draft") args["replyAll"] = false;
    if (command == "open_message_window") args["title"] = "A message";
    if (command == "set_seen") args["seen"] = true;
    if (command == "set_flagged") args["flagged"] = true;
    if (command == "move_messages") args["dest"] = "Archive";
    if (command == "archive_year") args["deleteAfter"] = false;
    if (command == "search_messages") args["query"] = "x";
    return args;
  }

  Account account_;
};

TEST_F(ImpossibleValues, AreRefusedWithASentenceNamingTheArgumentBeforeAnyServerWork) {
  struct Case {
    const char* command;
    const char* key;
    json::Value value;
    std::string reason;
  };
  std::vector<Case> cases;
  for (const char* command :
       {"open_message", "save_attachment", "export_pdf", "reply_draft", "forward_draft", "open_message_window"}) {
    cases.push_back({command, "uid", 0, "invalid value: integer `0`, " + kUidRange});
    cases.push_back({command, "uid", -1, "invalid value: integer `-1`, " + kUidRange});
    cases.push_back({command, "uid", 4294967296, "invalid value: integer `4294967296`, " + kUidRange});
    cases.push_back({command, "uid", "1", "invalid type: string \"1\", " + kUidRange});
  }
  for (const char* command :
       {"set_seen", "set_flagged", "move_messages", "archive_messages", "delete_messages", "cleanup_delete"}) {
    cases.push_back({command, "uids", json::Value::array({0}), "invalid value: integer `0`, " + kUidRange + " at [0]"});
    cases.push_back(
        {command, "uids", json::Value::array({3, -1}), "invalid value: integer `-1`, " + kUidRange + " at [1]"});
    cases.push_back({command, "uids", json::Value::array({3, 4, 4294967296}),
                     "invalid value: integer `4294967296`, " + kUidRange + " at [2]"});
  }
  for (const char* command : {"archive_year", "suggested_archive_name"}) {
    cases.push_back({command, "year", 999, "invalid value: integer `999`, " + kYearRange});
    cases.push_back({command, "year", 9999, "invalid value: integer `9999`, " + kYearRange});
    cases.push_back({command, "year", -2024, "invalid value: integer `-2024`, " + kYearRange});
    cases.push_back({command, "year", 2024.5, "invalid type: floating point `2024.5`, " + kYearRange});
  }
  for (const char* command : {"list_messages", "unified_inbox", "search_messages"}) {
    cases.push_back({command, "limit", -1, "invalid value: integer `-1`, " + kLimitRange});
    cases.push_back({command, "limit", -4294967296, "invalid value: integer `-4294967296`, " + kLimitRange});
  }

  const std::size_t windows = shell_.windows().size();
  for (const Case& c : cases) {
    json::Value args = arguments(c.command);
    args[c.key] = c.value;
    EXPECT_EQ(call(c.command, args), error("invalid args `" + std::string(c.key) + "` for command `" + c.command +
                                           "`: " + c.reason))
        << c.command << " " << c.value;
  }
  EXPECT_EQ(shell_.windows().size(), windows) << "no message window opened";
  EXPECT_FALSE(std::filesystem::exists(config_dir() / "out"));

  // The same commands with a possible value do go to the server, and say so.
  for (const char* command : {"open_message", "set_seen", "archive_year", "list_messages"}) {
    json::Value args = arguments(command);
    args.update({{"uid", 1}, {"uids", json::Value::array({1})}, {"year", 2024}, {"limit", 0}, {"refresh", true}});
    Answer answer = call(command, args);
    ASSERT_FALSE(answer.ok) << command;
    EXPECT_FALSE(answer.value.get<std::string>().starts_with("invalid args")) << command << ": " << answer.value;
  }
}

// The edges of each range against Dovecot: the first UID a folder gives, the
// first and last year an archive window can be written for, a page of none.
class PossibleEdgeValues : public MailboxTest {};

TEST_F(PossibleEdgeValues, StillWork) {
  deliver("INBOX", message("ann@example.test", "The first", 2));
  ASSERT_EQ(rows(account_, "INBOX", true).size(), 1u);

  Answer opened = call("open_message", in(account_, "INBOX", {{"uid", 1}}));
  ASSERT_TRUE(opened.ok) << opened.value;
  EXPECT_EQ(opened.value["subject"], "The first");
  EXPECT_EQ(call("set_flagged", in(account_, "INBOX", {{"uids", json::Value::array({1})}, {"flagged", true}})), ok(nullptr));
  EXPECT_EQ(rows(account_, "INBOX", true).at(0)["flagged"], true);

  // A folder synchronised for a page of none still reads its newest
  // message, as a window of 0 counts as 1; the merged inbox keeps none.
  for (bool refresh : {false, true}) {
    Answer page = call("list_messages", in(account_, "INBOX", {{"limit", 0}, {"refresh", refresh}}));
    ASSERT_TRUE(page.ok) << page.value;
    EXPECT_EQ(subjects(page.value), std::vector<std::string>{"The first"}) << refresh;
    const json::Value reached = refresh ? json::Value::array({account_.id}) : json::Value::array();
    EXPECT_EQ(call("unified_inbox", {{"limit", 0}, {"refresh", refresh}}),
              ok(json::Value{{"messages", json::Value::array()}, {"problems", json::Value::array()}, {"reached", reached}}))
        << refresh;
  }
  EXPECT_EQ(call("search_messages", in(account_, "INBOX", {{"query", "first"}, {"limit", 0}})),
            ok(json::Value::array()));

  // The server takes both windows: it answers that it holds no such mail.
  for (int year : {1000, 9998}) {
    const std::string text = std::to_string(year);
    Answer name = call("suggested_archive_name", {{"accountId", account_.id}, {"year", year}});
    ASSERT_TRUE(name.ok) << name.value;
    EXPECT_TRUE(name.value.get<std::string>().ends_with("-" + text + ".zip")) << name.value;
    EXPECT_EQ(call("archive_year", in(account_, "INBOX",
                                      {{"year", year},
                                       {"path", (config_dir() / (text + ".zip")).string()},
                                       {"deleteAfter", false}})),
              error("there is no mail from " + text + " in INBOX"));
  }
}

}  // namespace
}  // namespace tovra::desktop::test
