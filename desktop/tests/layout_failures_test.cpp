// A message whose showing stopped a window, as the shell reports it: opened
// again it comes as its text under the line, a reply quotes that text, a
// second report leaves its headers and a sentence, and a restart of the
// program remembers both. Reports the page could have garbled are ignored.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "desktop_fixture.hpp"
#include "engine/cache/bodies.hpp"
#include "engine/cache/folder_state.hpp"
#include "layout_failures.hpp"
#include "sanitize/sanitize_html.hpp"
#include "support/temp_dir.hpp"

namespace tovra::desktop::test {
namespace {

const std::string kGrid =
    "From: Ann <ann@example.test>\r\nTo: me@example.test\r\nSubject: grid\r\nDate: Mon, 1 Jan 2024 10:00:00 +0000\r\n"
    "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
    "--b\r\nContent-Type: text/html; charset=utf-8\r\n\r\n"
    "<div style=\"display:grid\"><div style=\"grid-row:span 1000000\">Cells <b>without</b> end</div></div>\r\n"
    "--b\r\nContent-Type: text/plain; name=\"notes.txt\"\r\nContent-Disposition: attachment; filename=\"notes.txt\"\r\n\r\n"
    "notes\r\n--b--\r\n";

class LayoutFailuresTest : public DesktopTest {
 protected:
  LayoutFailuresTest() {
    Account account;
    account.name = "Work";
    account.email = "me@example.test";
    account.paused = true;  // the messages are all in the cache
    account_ = save(account);
    auto cache = state().cache.lock();
    for (std::uint32_t uid : {7u, 8u}) {
      if (!store_body(**cache, account_.id, "INBOX", uid, kGrid)) throw std::runtime_error("not cached");
    }
  }

  json::Value message(std::uint32_t uid) {
    return {{"account_id", account_.id}, {"folder", "INBOX"}, {"uid", uid}};
  }
  // The folders' UIDVALIDITY as the program reads it from the cache.
  FolderValidity validity() {
    return [this](const std::string& account_id, const std::string& folder) {
      return cached_uid_validity(state(), account_id, folder);
    };
  }
  void fail(std::uint32_t uid) { app_.layout_failures.failed(message(uid), validity()); }
  // The folder as a listing of it leaves it in the cache.
  void listed_under(std::uint32_t uid_validity) {
    auto cache = state().cache.lock();
    ASSERT_TRUE(save_folder_state(**cache, account_.id, "INBOX", uid_validity, 9, 2, 0));
  }
  bool as_sent(std::uint32_t uid) {
    return opened(uid)["html"].get<std::string>().find("<b>without</b>") != std::string::npos;
  }
  json::Value opened(std::uint32_t uid) {
    Answer answer = call("open_message", listed_now({{"accountId", account_.id}, {"folder", "INBOX"}, {"uid", uid}}));
    EXPECT_TRUE(answer.ok) << answer.value;
    return answer.value;
  }

  Account account_;
};

TEST_F(LayoutFailuresTest, AStoppedMessageIsShownAsItsTextThenAsItsHeadersAndARestartRemembersIt) {
  EXPECT_NE(opened(7)["html"].get<std::string>().find("<b>without</b>"), std::string::npos);

  fail(7);
  const json::Value as_text = opened(7);
  EXPECT_EQ(as_text["html"].get<std::string>().substr(0, kTooComplexLine.size()), kTooComplexLine);
  EXPECT_NE(as_text["html"].get<std::string>().find("Cells without end"), std::string::npos);
  EXPECT_EQ(as_text["html"].get<std::string>().find("<b>without</b>"), std::string::npos);
  const Answer reply = call("reply_draft", listed_now({{"accountId", account_.id}, {"folder", "INBOX"}, {"uid", 7}, {"replyAll", false}}));
  ASSERT_TRUE(reply.ok) << reply.value;
  const std::string quoted = reply.value["quoted_html"].get<std::string>();
  EXPECT_NE(quoted.find("Cells without end"), std::string::npos) << quoted;
  EXPECT_EQ(quoted.find("<b>without</b>"), std::string::npos) << quoted;
  EXPECT_EQ(quoted.find("too complex"), std::string::npos) << quoted;
  // Only that message.
  EXPECT_NE(opened(8)["html"].get<std::string>().find("<b>without</b>"), std::string::npos);

  fail(7);
  const json::Value headers = opened(7);
  EXPECT_EQ(headers["html"], std::string(kNotShownLine));
  EXPECT_EQ(headers["subject"], "grid");
  EXPECT_EQ(headers["attachments"].size(), 1u);

  // A restart reads what was kept.
  LayoutFailures restarted;
  restarted.keep_in(config_dir(), validity());
  EXPECT_EQ(restarted.shown(account_.id, "INBOX", 0, 7), LayoutFailures::Shown::headers_only);
  EXPECT_EQ(restarted.shown(account_.id, "INBOX", 0, 8), LayoutFailures::Shown::as_sent);
  restarted.failed(message(8), validity());
  LayoutFailures again;
  again.keep_in(config_dir(), validity());
  EXPECT_EQ(again.shown(account_.id, "INBOX", 0, 7), LayoutFailures::Shown::headers_only);
  EXPECT_EQ(again.shown(account_.id, "INBOX", 0, 8), LayoutFailures::Shown::as_text);
}

TEST_F(LayoutFailuresTest, ReportsThatNameNoMessageAndUnreadableFilesChangeNothing) {
  const json::Value garbled[] = {
      json::Value(nullptr),
      json::Value("7"),
      {{"account_id", account_.id}, {"folder", "INBOX"}},
      {{"account_id", account_.id}, {"folder", "INBOX"}, {"uid", "7"}},
      {{"account_id", account_.id}, {"folder", "INBOX"}, {"uid", -7}},
      {{"account_id", account_.id}, {"folder", "INBOX"}, {"uid", 4294967296}},
      {{"account_id", 1}, {"folder", "INBOX"}, {"uid", 7}},
      {{"account_id", account_.id}, {"folder", nullptr}, {"uid", 7}},
  };
  for (const json::Value& report : garbled) {
    app_.layout_failures.failed(report, validity());
    EXPECT_EQ(app_.layout_failures.shown(account_.id, "INBOX", 0, 7), LayoutFailures::Shown::as_sent) << report;
  }
  EXPECT_FALSE(std::filesystem::exists(config_dir() / kLayoutFailuresFile));

  for (const std::string& unreadable : {std::string("{"), std::string(R"({"version":1,"messages":{}})"),
                                        std::string(R"({"version":1,"messages":[{"uid":7}]})")}) {
    std::ofstream(config_dir() / kLayoutFailuresFile) << unreadable;
    LayoutFailures read;
    read.keep_in(config_dir(), validity());
    EXPECT_EQ(read.shown(account_.id, "INBOX", 0, 7), LayoutFailures::Shown::as_sent) << unreadable;
  }
}

// A message shown as its text (its markup too complex) that stops a window
// fails in that form: the next opening shows its headers.
TEST_F(LayoutFailuresTest, AMessageThatStoppedAWindowAsItsTextIsShownAsItsHeadersAtOnce) {
  std::string paragraphs;
  for (std::size_t i = 0; i <= kMaxShownElements; ++i) paragraphs += "<p>tabs</p>";
  {
    auto cache = state().cache.lock();
    ASSERT_TRUE(store_body(**cache, account_.id, "INBOX", 9,
                           "From: Ann <ann@example.test>\r\nSubject: tabs\r\nContent-Type: text/html\r\n\r\n" +
                               paragraphs + "\r\n"));
  }
  EXPECT_EQ(opened(9)["html"].get<std::string>().substr(0, kTooComplexLine.size()), kTooComplexLine);
  fail(9);
  EXPECT_EQ(opened(9)["html"], std::string(kNotShownLine));
  // One laid out as sent goes to its text first, as before.
  EXPECT_TRUE(as_sent(7));
  fail(7);
  EXPECT_NE(opened(7)["html"].get<std::string>().find("Cells without end"), std::string::npos);
}

// A UID names a message only under its folder's UIDVALIDITY: a failure kept
// for the folder as it was never falls on a message of the folder made again.
TEST_F(LayoutFailuresTest, AFailureIsKeptWithItsMailboxAndOldEntriesAreReadUnderTheFolderAsItIsNow) {
  listed_under(100);
  fail(7);
  EXPECT_FALSE(as_sent(7));
  EXPECT_TRUE(as_sent(8));
  // The folder deleted and made again (or the account moved to a server
  // whose folder has another UIDVALIDITY): its UID 7 is another message.
  listed_under(200);
  EXPECT_TRUE(as_sent(7));
  fail(8);
  EXPECT_FALSE(as_sent(8));
  listed_under(100);  // the old folder's failures are its own still
  EXPECT_FALSE(as_sent(7));
  EXPECT_TRUE(as_sent(8));

  // The file names the UIDVALIDITY of each ...
  const json::Value kept = json::parse_strict(tovra::testing::read_file(config_dir() / kLayoutFailuresFile)).value();
  ASSERT_EQ(kept["messages"].size(), 2u);
  EXPECT_EQ(kept["messages"][0]["uidvalidity"], 100);
  EXPECT_EQ(kept["messages"][1]["uidvalidity"], 200);

  // ... and entries written before it did are read as of the folder's
  // UIDVALIDITY when the file is read, then kept with it.
  std::ofstream(config_dir() / kLayoutFailuresFile)
      << R"({"version":1,"messages":[{"account_id":")" << account_.id
      << R"(","folder":"INBOX","uid":8,"headers_only":true}]})";
  LayoutFailures read;
  read.keep_in(config_dir(), validity());
  EXPECT_EQ(read.shown(account_.id, "INBOX", 100, 8), LayoutFailures::Shown::as_text);
  EXPECT_EQ(read.shown(account_.id, "INBOX", 200, 8), LayoutFailures::Shown::as_sent);
  read.failed(message(7), validity());
  const json::Value rewritten = json::parse_strict(tovra::testing::read_file(config_dir() / kLayoutFailuresFile)).value();
  EXPECT_EQ(rewritten["messages"][0]["uidvalidity"], 100);
  EXPECT_EQ(rewritten["messages"][0]["uid"], 8);
}

// A message whose text a page has drawn can be shown as its text: later
// failures, in this run or after a restart, never leave only its headers.
// That holds for a message shown as text after a failure and for a plain
// letter too long to be shown as anything but its text; one whose text
// never drew goes to its headers as before.
TEST_F(LayoutFailuresTest, AMessageWhoseTextWasDrawnIsNeverShownAsItsHeaders) {
  std::string lines;
  for (std::size_t i = 0; i <= kMaxShownElements; ++i) lines += "The minutes of the meeting.\r\n";
  {
    auto cache = state().cache.lock();
    ASSERT_TRUE(store_body(**cache, account_.id, "INBOX", 10,
                           "From: Ann <ann@example.test>\r\nSubject: minutes\r\nContent-Type: text/plain\r\n\r\n" + lines));
    ASSERT_TRUE(store_body(**cache, account_.id, "INBOX", 12, kGrid));
  }
  const auto shows_text = [this](std::uint32_t uid) {
    const std::string html = opened(uid)["html"].get<std::string>();
    return html.find("Cells without end") != std::string::npos ||
           html.find("The minutes of the meeting.") != std::string::npos;
  };
  fail(7);
  fail(8);
  // A drawing named before its message was opened as text tells nothing.
  app_.layout_failures.drawn(message(12));
  app_.layout_failures.drawn(json::Value("not a message"));
  fail(12);
  for (std::uint32_t uid : {7u, 8u, 10u, 12u}) ASSERT_TRUE(shows_text(uid)) << uid;
  app_.layout_failures.drawn(message(7));
  app_.layout_failures.drawn(message(10));
  for (int i = 0; i < 3; ++i) {
    for (std::uint32_t uid : {7u, 10u}) {
      fail(uid);
      EXPECT_TRUE(shows_text(uid)) << uid << ", failure " << i;
    }
  }
  fail(8);
  EXPECT_EQ(opened(8)["html"], std::string(kNotShownLine));
  fail(12);
  EXPECT_EQ(opened(12)["html"], std::string(kNotShownLine));

  LayoutFailures restarted;
  restarted.keep_in(config_dir(), validity());
  for (int i = 0; i < 2; ++i) {
    for (std::uint32_t uid : {7u, 10u}) restarted.failed(message(uid), validity());
  }
  for (std::uint32_t uid : {7u, 10u}) {
    EXPECT_EQ(restarted.shown(account_.id, "INBOX", 0, uid), LayoutFailures::Shown::as_text) << uid;
  }
  for (std::uint32_t uid : {8u, 12u}) {
    EXPECT_EQ(restarted.shown(account_.id, "INBOX", 0, uid), LayoutFailures::Shown::headers_only) << uid;
  }
  const json::Value kept = json::parse_strict(tovra::testing::read_file(config_dir() / kLayoutFailuresFile)).value();
  EXPECT_EQ(kept["version"], 2);
  for (const json::Value& entry : kept["messages"]) {
    const auto uid = entry["uid"].get<std::uint32_t>();
    EXPECT_EQ(entry["text_shown"], uid == 7 || uid == 10) << entry.dump();
  }
}

}  // namespace
}  // namespace tovra::desktop::test
