// Starting tovra_email with a mailto: link, as a desktop does when the user
// clicks a mail link in another program: the link read, the command line
// read, and the composer window handed to the page at the hand-over.

#include <gtest/gtest.h>

#include "desktop_fixture.hpp"
#include "launch_arguments.hpp"
#include "launch_composer.hpp"
#include "mailto_link.hpp"
#include "tools/cli_tool.hpp"

namespace tovra::desktop::test {
namespace {

using Addresses = std::vector<std::string>;

struct MailtoCase {
  std::string name;
  std::string url;
  Addresses to, cc, bcc;
  std::string subject, body;
  std::string error;  // when not empty, the sentence expected instead
};

const std::string kBrokenEscape = "The mailto: link has a \"%\" that is not followed by two hexadecimal digits.";
const std::string kControl = "The mailto: link has a control character in an address.";
const std::string kNotMailto = "Only mailto: links can be opened.";

std::vector<MailtoCase> mailto_cases() {
  return {
      {"AddressAndSubject", "mailto:ann@example.test?subject=Hi", {"ann@example.test"}, {}, {}, "Hi", "", ""},
      {"SchemeInAnyCase", "MailTo:ann@example.test", {"ann@example.test"}, {}, {}, "", "", ""},
      {"ListsAddUp", "mailto:ann@example.test,bob@example.test?cc=cy@example.test,dee@example.test&bcc=eve@example.test&to=fay@example.test",
       {"ann@example.test", "bob@example.test", "fay@example.test"}, {"cy@example.test", "dee@example.test"},
       {"eve@example.test"}, "", "", ""},
      {"FieldNamesInAnyCaseAndEscapesDecoded",
       "mailto:?To=ann%40example.test&SUBJECT=Caf%C3%A9%20au%20lait&Body=line%201%0D%0Aline%202%0Dthree%0Afour",
       {"ann@example.test"}, {}, {}, "Caf\u00e9 au lait", "line 1\nline 2\nthree\nfour", ""},
      // "+" is a plus sign in a mailto: link, never a blank.
      {"PlusStays", "mailto:ann+news@example.test?subject=1+1", {"ann+news@example.test"}, {}, {}, "1+1", "", ""},
      // An escaped comma belongs to the address; the split is made before decoding.
      {"EscapedCommaInAName", "mailto:%22Doe%2C%20Ann%22%20%3Cann@example.test%3E,bob@example.test",
       {"\"Doe, Ann\" <ann@example.test>", "bob@example.test"}, {}, {}, "", "", ""},
      {"FirstSubjectAndBodyWinOthersIgnored",
       "mailto:ann@example.test?subject=one&in-reply-to=%3Cid@x%3E&subject=two&stray&body=b1&body=b2&from=evil@x.test",
       {"ann@example.test"}, {}, {}, "one", "b1", ""},
      {"SubjectStaysOneLine", "mailto:ann@example.test?subject=a%0D%0ABcc:%20x@example.test%09z",
       {"ann@example.test"}, {}, {}, "a  Bcc: x@example.test z", "", ""},
      {"BodyKeepsTabsDropsOtherControls", "mailto:?body=a%09b%00c%7F", {}, {}, {}, "", "a\tbc", ""},
      {"FragmentIsNotPartOfTheLink", "mailto:ann@example.test?subject=hi#subject=no", {"ann@example.test"}, {}, {},
       "hi", "", ""},
      {"BlanksAndEmptyEntriesDropped", "mailto:%20ann@example.test%20,,?cc=&bcc=%20", {"ann@example.test"}, {}, {},
       "", "", ""},
      {"NothingAtAll", "mailto:", {}, {}, {}, "", "", ""},
      {"NotMailto", "https://example.test/?to=ann@example.test", {}, {}, {}, "", "", kNotMailto},
      {"NoColon", "mailto", {}, {}, {}, "", "", kNotMailto},
      {"FileAddress", "file:///etc/passwd", {}, {}, {}, "", "", kNotMailto},
      {"PercentAtTheEnd", "mailto:ann@example.test?subject=100%", {}, {}, {}, "", "", kBrokenEscape},
      {"PercentWithOneDigit", "mailto:ann@example.test?body=%4", {}, {}, {}, "", "", kBrokenEscape},
      {"PercentWithoutHex", "mailto:ann%zz@example.test", {}, {}, {}, "", "", kBrokenEscape},
      {"NotUtf8", "mailto:ann@example.test?subject=%FF%FE", {}, {}, {}, "", "",
       "The mailto: link does not decode to UTF-8 text."},
      {"LineBreakInAnAddress", "mailto:ann%0A@example.test", {}, {}, {}, "", "", kControl},
      {"HeaderSmuggledIntoCc", "mailto:ann@example.test?cc=bob@example.test%0D%0ABcc:%20eve@example.test", {}, {},
       {}, "", "", kControl},
  };
}

class MailtoTest : public ::testing::TestWithParam<MailtoCase> {};

TEST_P(MailtoTest, Reads) {
  const MailtoCase& c = GetParam();
  Result<MailtoLink> link = parse_mailto(c.url);
  if (!c.error.empty()) {
    ASSERT_FALSE(link) << c.url;
    EXPECT_EQ(link.error(), c.error) << c.url;
    return;
  }
  ASSERT_TRUE(link) << c.url << ": " << link.error();
  EXPECT_EQ(link->to, c.to);
  EXPECT_EQ(link->cc, c.cc);
  EXPECT_EQ(link->bcc, c.bcc);
  EXPECT_EQ(link->subject, c.subject);
  EXPECT_EQ(link->body, c.body);
}

INSTANTIATE_TEST_SUITE_P(Links, MailtoTest, ::testing::ValuesIn(mailto_cases()),
                         [](const auto& info) { return info.param.name; });

TEST(MailtoComposerWindow, CarriesEveryFieldEncodedInThePageAddress) {
  MailtoLink link;
  link.to = {"\"Doe, Ann\" <ann@example.test>", "bob+x@example.test"};
  link.bcc = {"eve@example.test"};
  link.subject = "Hi & bye=?";
  link.body = "caf\u00e9\n#2";
  WindowRequest request = mailto_composer_window(link);
  EXPECT_EQ(request.label, "compose-mailto");
  EXPECT_EQ(request.title, "New Message");
  EXPECT_EQ(request.page,
            "index.html?window=compose-mailto&to=%22Doe%2C%20Ann%22%20%3Cann%40example.test%3E%2C%20bob%2Bx%40example.test"
            "&bcc=eve%40example.test&subject=Hi%20%26%20bye%3D%3F&body=caf%C3%A9%0A%232");
  EXPECT_EQ(std::tie(request.width, request.height, request.min_width, request.min_height),
            std::make_tuple(760, 680, 520, 420));

  EXPECT_EQ(mailto_composer_window(MailtoLink{}).page, "index.html?window=compose-mailto");
}

struct ArgumentsCase {
  std::string name;
  std::vector<std::string_view> args;
  std::string answer;   // printed instead of starting; empty: starts
  std::string to;       // the first address of the link to write to, when there is one
  std::string error;
};

TEST(LaunchArguments, ReadsTheCommandLine) {
  const std::vector<ArgumentsCase> cases = {
      {"Nothing", {}, "", "", ""},
      {"Link", {"mailto:ann@example.test?subject=Hi"}, "", "ann@example.test", ""},
      {"Version", {"--version"}, "Tovra Email 0.1.0\n", "", ""},
      {"Help", {"--help"}, std::string(kLaunchUsage), "", ""},
      {"ShortHelp", {"-h"}, std::string(kLaunchUsage), "", ""},
      {"UnknownOption", {"--compose"}, "", "", "Unknown option --compose."},
      {"TwoLinks", {"mailto:a@example.test", "mailto:b@example.test"}, "", "", "Give at most one mailto: link."},
      {"WebAddress", {"https://example.test"}, "", "", kNotMailto},
      {"BrokenLink", {"mailto:a@example.test?subject=%"}, "", "", kBrokenEscape},
  };
  for (const ArgumentsCase& c : cases) {
    Result<LaunchArguments> launch = read_launch_arguments(c.args);
    if (!c.error.empty()) {
      EXPECT_EQ(launch ? "(read)" : launch.error(), c.error) << c.name;
      continue;
    }
    ASSERT_TRUE(launch) << c.name << ": " << launch.error();
    EXPECT_EQ(launch->answer.value_or(""), c.answer) << c.name;
    EXPECT_EQ(launch->compose ? launch->compose->to.at(0) : "", c.to) << c.name;
  }
}

TEST(LaunchArguments, CliStatusPrintsTheSettingsDialogsStatus) {
  Result<LaunchArguments> launch = read_launch_arguments({"--cli-status"});
  ASSERT_TRUE(launch && launch->answer) << (launch ? "no answer" : launch.error());
  EXPECT_TRUE(launch->answer->ends_with("\n"));
  Result<json::Value> status = json::parse_strict(*launch->answer);
  ASSERT_TRUE(status) << *launch->answer;
  EXPECT_EQ(*status, cli_status_json(current_cli_status()));
}

// The composer opens at the hand-over, after the main window is shown, so it
// ends up in front; a page that says it is ready later moves nothing.
class LaunchComposerTest : public DesktopTest {
 protected:
  ~LaunchComposerTest() override { app_.background.wait_idle(); }
};

TEST_F(LaunchComposerTest, OpensAtTheHandOverInFrontOfTheMainWindow) {
  app_.waiting_composer.set(mailto_composer_window(parse_mailto("mailto:ann@example.test?subject=Hi").value()));
  EXPECT_FALSE(shell_.window_exists(kLaunchComposerLabel));

  EXPECT_EQ(call("frontend_ready"), ok(nullptr));
  auto windows = shell_.windows();
  EXPECT_FALSE(windows.contains("splashscreen"));
  EXPECT_TRUE(windows.at("main").visible);
  EXPECT_EQ(windows.at("main").focus_count, 1);
  ASSERT_TRUE(windows.contains("compose-mailto"));
  EXPECT_EQ(windows.at("compose-mailto").request.page,
            "index.html?window=compose-mailto&to=ann%40example.test&subject=Hi");
  EXPECT_EQ(windows.at("compose-mailto").raises, (std::vector<std::string>{"show", "restore", "focus"}));

  // The composer's page (and a message window's) booting: nothing moves.
  EXPECT_EQ(call("open_message_window", {{"accountId", "a1"}, {"folder", "INBOX"}, {"uid", 3}, {"title", ""}}),
            ok(nullptr));
  EXPECT_EQ(call("frontend_ready"), ok(nullptr));
  hand_over(app_);  // the splash fallback, late
  app_.background.wait_idle();
  windows = shell_.windows();
  EXPECT_EQ(windows.at("main").focus_count, 1);
  EXPECT_EQ(windows.size(), 3u);  // main, the composer, the message window: no second composer
  // Raised at once and again a moment later, and by nothing else.
  EXPECT_EQ(windows.at("compose-mailto").raises,
            (std::vector<std::string>{"show", "restore", "focus", "show", "restore", "focus"}));
}

TEST(LaunchComposerSetup, TheStartUpHookKeepsTheComposerForTheHandOver) {
  tovra::testing::IsolatedHome home;
  testing::FakeShell shell;
  Application app(shell);
  Dispatcher dispatcher(app);
  SetupOptions setup;
  setup.resolve_config_dir = [&home]() -> Result<std::filesystem::path> { return home.config_dir(); };
  setup.start_background = false;
  setup.composer = mailto_composer_window(parse_mailto("mailto:bob@example.test").value());
  ASSERT_TRUE(setup_app(app, setup));
  EXPECT_FALSE(shell.window_exists(kLaunchComposerLabel));

  // The fallback's hand-over when the main page never says it is ready.
  hand_over(app);
  app.background.wait_idle();
  EXPECT_TRUE(shell.windows().at("main").visible);
  EXPECT_EQ(shell.windows().at(std::string(kLaunchComposerLabel)).request.page,
            "index.html?window=compose-mailto&to=bob%40example.test");
  EXPECT_EQ(call(dispatcher, "frontend_ready", json::Value::object()), ok(nullptr));
  EXPECT_EQ(shell.windows().at("main").focus_count, 1);
}

}  // namespace
}  // namespace tovra::desktop::test
