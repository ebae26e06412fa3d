// A message whose showing stopped a window, as the shell reports it: opened
// again it comes as its text under the line, a reply quotes that text, a
// second report leaves its headers and a sentence, and a restart of the
// program remembers both. Reports the page could have garbled are ignored.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "desktop_fixture.hpp"
#include "engine/cache/bodies.hpp"
#include "layout_failures.hpp"
#include "sanitize/sanitize_html.hpp"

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
  json::Value opened(std::uint32_t uid) {
    Answer answer = call("open_message", {{"accountId", account_.id}, {"folder", "INBOX"}, {"uid", uid}});
    EXPECT_TRUE(answer.ok) << answer.value;
    return answer.value;
  }

  Account account_;
};

TEST_F(LayoutFailuresTest, AStoppedMessageIsShownAsItsTextThenAsItsHeadersAndARestartRemembersIt) {
  EXPECT_NE(opened(7)["html"].get<std::string>().find("<b>without</b>"), std::string::npos);

  app_.layout_failures.failed(message(7));
  const json::Value as_text = opened(7);
  EXPECT_EQ(as_text["html"].get<std::string>().substr(0, kTooComplexLine.size()), kTooComplexLine);
  EXPECT_NE(as_text["html"].get<std::string>().find("Cells without end"), std::string::npos);
  EXPECT_EQ(as_text["html"].get<std::string>().find("<b>without</b>"), std::string::npos);
  const Answer reply = call("reply_draft", {{"accountId", account_.id}, {"folder", "INBOX"}, {"uid", 7}, {"replyAll", false}});
  ASSERT_TRUE(reply.ok) << reply.value;
  const std::string quoted = reply.value["quoted_html"].get<std::string>();
  EXPECT_NE(quoted.find("Cells without end"), std::string::npos) << quoted;
  EXPECT_EQ(quoted.find("<b>without</b>"), std::string::npos) << quoted;
  EXPECT_EQ(quoted.find("too complex"), std::string::npos) << quoted;
  // Only that message.
  EXPECT_NE(opened(8)["html"].get<std::string>().find("<b>without</b>"), std::string::npos);

  app_.layout_failures.failed(message(7));
  const json::Value headers = opened(7);
  EXPECT_EQ(headers["html"], std::string(kNotShownLine));
  EXPECT_EQ(headers["subject"], "grid");
  EXPECT_EQ(headers["attachments"].size(), 1u);

  // A restart reads what was kept.
  LayoutFailures restarted;
  restarted.keep_in(config_dir());
  EXPECT_EQ(restarted.shown(account_.id, "INBOX", 7), LayoutFailures::Shown::headers_only);
  EXPECT_EQ(restarted.shown(account_.id, "INBOX", 8), LayoutFailures::Shown::as_sent);
  restarted.failed(message(8));
  LayoutFailures again;
  again.keep_in(config_dir());
  EXPECT_EQ(again.shown(account_.id, "INBOX", 7), LayoutFailures::Shown::headers_only);
  EXPECT_EQ(again.shown(account_.id, "INBOX", 8), LayoutFailures::Shown::as_text);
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
    app_.layout_failures.failed(report);
    EXPECT_EQ(app_.layout_failures.shown(account_.id, "INBOX", 7), LayoutFailures::Shown::as_sent) << report;
  }
  EXPECT_FALSE(std::filesystem::exists(config_dir() / kLayoutFailuresFile));

  for (const std::string& unreadable : {std::string("{"), std::string(R"({"version":1,"messages":{}})"),
                                        std::string(R"({"version":1,"messages":[{"uid":7}]})")}) {
    std::ofstream(config_dir() / kLayoutFailuresFile) << unreadable;
    LayoutFailures read;
    read.keep_in(config_dir());
    EXPECT_EQ(read.shown(account_.id, "INBOX", 7), LayoutFailures::Shown::as_sent) << unreadable;
  }
}

}  // namespace
}  // namespace tovra::desktop::test
