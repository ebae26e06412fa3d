// Composer and message windows against the fake shell: labels, page
// addresses, sizes, the raise of a new message window and its second raise a
// moment later, and the focus an open window gets instead of a twin.

#include <gtest/gtest.h>

#include "compose_windows.hpp"
#include "desktop_fixture.hpp"

namespace tovra::desktop::test {
namespace {

using Raises = std::vector<std::string>;

// Sends window commands through the dispatcher, then reads what the fake shell recorded under each
// label: the request and the list of raises. Background work adds to that list, so a test waits
// for it before checking a final list.
class ComposeWindowTest : public DesktopTest {
 protected:
  // Runs before the members of DesktopTest are destroyed, so a raise still pending ends while app_
  // and shell_ exist.
  ~ComposeWindowTest() override { app_.background.wait_idle(); }

  Answer open_message(const std::string& account, const std::string& folder, std::uint32_t uid,
                      const std::string& title) {
    return call("open_message_window", {{"accountId", account}, {"folder", folder}, {"uid", uid}, {"title", title}});
  }
  // Gives a copy as of now: later raises do not show in it, so tests fetch the window again. An
  // unknown label makes at() throw, which fails the test.
  testing::FakeWindow window(const std::string& label) { return shell_.windows().at(label); }
};

TEST_F(ComposeWindowTest, AComposerOpensOnceAndIsFocusedAfterwards) {
  EXPECT_EQ(call("open_composer", {{"spec", {{"label", "compose-1"}, {"title", "New message"}, {"extra", 1}}}}),
            ok(nullptr));
  testing::FakeWindow made = window("compose-1");
  EXPECT_EQ(made.request.page, "index.html?window=compose-1");
  EXPECT_EQ(made.request.title, "New message");
  EXPECT_EQ(std::tie(made.request.width, made.request.height, made.request.min_width, made.request.min_height),
            std::make_tuple(760, 680, 520, 420));
  EXPECT_TRUE(made.request.resizable);

  EXPECT_EQ(call("open_composer", {{"spec", {{"label", "compose-1"}, {"title", "Re: Other"}}}}), ok(nullptr));
  testing::FakeWindow again = window("compose-1");
  EXPECT_EQ(again.request.title, "New message");
  // The list holds this one focus and nothing before it, so making a composer records no raise of
  // its own.
  EXPECT_EQ(again.raises, Raises{"focus"});
  EXPECT_EQ(shell_.windows().size(), 3u);  // splash screen, main, the composer

  EXPECT_EQ(call("open_composer", {{"spec", {{"title", "x"}}}}),
            error("invalid args `spec` for command `open_composer`: missing field `label`"));
  EXPECT_EQ(call("open_composer", {{"spec", {{"label", "compose-2"}}}}),
            error("invalid args `spec` for command `open_composer`: missing field `title`"));
  EXPECT_EQ(call("open_composer", {{"spec", {{"label", 7}, {"title", "x"}}}}).value,
            "invalid args `spec` for command `open_composer`: invalid type: integer `7`, expected a string at label");
  // A refused spec must leave no window behind; this label came with the spec that had no title.
  EXPECT_FALSE(shell_.window_exists("compose-2"));
}

TEST_F(ComposeWindowTest, AMessageWindowIsRaisedAtOnceAndAgainAMomentLater) {
  EXPECT_EQ(open_message("acct_12ab", "Archive/2024 Q1", 42, "Lunch on Friday"), ok(nullptr));
  // The label drops the underscore, but the page address keeps the account id whole. In the
  // folder, `/` becomes %2F and the blank %20.
  testing::FakeWindow made = window("msg-acct12ab-42");
  EXPECT_EQ(made.request.page, "index.html?view=message&account=acct_12ab&folder=Archive%2F2024%20Q1&uid=42");
  EXPECT_EQ(made.request.title, "Lunch on Friday");
  EXPECT_EQ(std::tie(made.request.width, made.request.height, made.request.min_width, made.request.min_height),
            std::make_tuple(820, 720, 480, 360));
  // The copy was taken before the delayed raise, so it holds one round of three. After wait_idle()
  // a fresh copy holds two.
  EXPECT_EQ(made.raises, (Raises{"show", "restore", "focus"}));
  app_.background.wait_idle();
  EXPECT_EQ(window("msg-acct12ab-42").raises, (Raises{"show", "restore", "focus", "show", "restore", "focus"}));

  // Another folder, the same UID, and an id differing only in punctuation:
  // the open window is focused and keeps showing the first message.
  EXPECT_EQ(open_message("acct-12ab", "INBOX", 42, "Other"), ok(nullptr));
  app_.background.wait_idle();
  testing::FakeWindow again = window("msg-acct12ab-42");
  EXPECT_EQ(again.raises.back(), "focus");
  // Six from before plus one focus. Waiting first shows that a focused window gets no second round
  // later.
  EXPECT_EQ(again.raises.size(), 7u);
  EXPECT_EQ(again.request.title, "Lunch on Friday");
  EXPECT_EQ(again.request.page, made.request.page);
}

TEST_F(ComposeWindowTest, MessageWindowTitlesAndAddresses) {
  // A title of nothing but blanks becomes "Message". The address escapes ü byte by byte, as
  // %C3%BC, while the label keeps the letter.
  EXPECT_EQ(open_message("ünï", "Ünïcode", 7, "  \t"), ok(nullptr));
  testing::FakeWindow made = window("msg-ünï-7");
  EXPECT_EQ(made.request.title, "Message");
  EXPECT_EQ(made.request.page, "index.html?view=message&account=%C3%BCn%C3%AF&folder=%C3%9Cn%C3%AFcode&uid=7");
  // The largest 32-bit UID must be written unsigned, not as -1.
  EXPECT_EQ(open_message("a", "INBOX", 4294967295u, "x"), ok(nullptr));
  EXPECT_TRUE(shell_.window_exists("msg-a-4294967295"));
  EXPECT_EQ(call("open_message_window", {{"accountId", "a"}, {"folder", "INBOX"}, {"uid", 1}}).value,
            "invalid args `title` for command `open_message_window`: command open_message_window missing required "
            "key title");
}

TEST(MessageWindowLabel, KeepsLettersAndDigitsOfEveryScript) {
  // Punctuation, blanks and bytes that are not UTF-8 are dropped. An id of punctuation alone
  // leaves nothing between the two hyphens, and the label is still made.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"acct_12ab", "msg-acct12ab-9"},
      {"a.b-c d", "msg-abcd-9"},
      {"Ωμέγα٣", "msg-Ωμέγα٣-9"},
      {"__", "msg--9"},
      {"x\xff\xfey", "msg-xy-9"},
  };
  for (const auto& [id, label] : cases) EXPECT_EQ(message_window_label(id, 9), label) << id;
}

// A shell that says a label is free and then finds it taken, as when two
// requests for one message race.
class RacingShell : public testing::FakeShell {
 public:
  bool window_exists(std::string_view) override { return false; }
};

TEST(ComposeWindowShell, AWindowTheShellCannotMakeFailsWithItsSentence) {
  RacingShell shell;
  Application app(shell);
  Dispatcher dispatcher(app);
  // Takes both labels directly in the shell. The commands are then told the labels are free, go on
  // to create_window() and must pass its refusal on.
  ASSERT_TRUE(shell.create_window(message_window("a", "INBOX", 1, "")).ok());
  ASSERT_TRUE(shell.create_window(composer_window("compose-1", "")).ok());
  EXPECT_EQ(call(dispatcher, "open_message_window", json::Value{{"accountId", "a"}, {"folder", "INBOX"}, {"uid", 1}, {"title", ""}}),
            error("a window msg-a-1 exists already"));
  EXPECT_EQ(call(dispatcher, "open_composer", json::Value{{"spec", {{"label", "compose-1"}, {"title", "t"}}}}),
            error("a window compose-1 exists already"));
  app.background.wait_idle();
  // Checked after the wait, so neither an immediate nor a delayed raise may reach the window that
  // was already there.
  EXPECT_TRUE(shell.windows().at("msg-a-1").raises.empty());
}

}  // namespace
}  // namespace tovra::desktop::test
