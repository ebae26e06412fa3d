// Starting tovra_email with a mailto: link, as a desktop does when the user
// clicks a mail link in another program: the link read, the command line
// read, and the link handed to the main window's page; the hand-over.

#include <gtest/gtest.h>

#include "desktop_fixture.hpp"
#include "launch_arguments.hpp"
#include "launch_composer.hpp"
#include "mailto_link.hpp"
#include "run.hpp"
#include "splash.hpp"
#include "tools/cli_tool.hpp"

namespace tovra::desktop::test {
namespace {

using Addresses = std::vector<std::string>;

// One row of the link table. A row with an error leaves the expected fields empty, because the
// test returns before it compares them.
struct MailtoCase {
  std::string name;
  std::string url;
  Addresses to, cc, bcc;
  std::string subject, body;
  std::string error;  // when not empty, the sentence expected instead
};

// These sentences are compared word for word, so rewording one in the program means changing it
// here too. This one and kNotMailto are also expected from the command line below.
const std::string kBrokenEscape = "The mailto: link has a \"%\" that is not followed by two hexadecimal digits.";
// A line break fails the whole link when it decodes inside an address, but not inside a subject:
// there CR and LF each become a blank, so a%0D%0ABcc: is expected as "a", two blanks and "Bcc:".
const std::string kControl = "The mailto: link has a control character in an address.";
const std::string kNotMailto = "Only mailto: links can be opened.";

// Addresses keep the order of the link: those before the "?" come first, then those of a to=
// field, so ann and bob precede fay. In a body CRLF, a lone CR and a lone LF each become one \n;
// tabs stay, while NUL and DEL are dropped.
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

// Runs once for each row, so one failing link does not hide the results of the others.
TEST_P(MailtoTest, Reads) {
  const MailtoCase& c = GetParam();
  Result<MailtoLink> link = parse_mailto(c.url);
  if (!c.error.empty()) {
    // Has to be an ASSERT: the next line reads error(), which is only meaningful when the link was
    // refused.
    ASSERT_FALSE(link) << c.url;
    EXPECT_EQ(link.error(), c.error) << c.url;
    return;
  }
  // Stops here on a refused link, since the comparisons below reach into the value through the
  // arrow.
  ASSERT_TRUE(link) << c.url << ": " << link.error();
  EXPECT_EQ(link->to, c.to);
  EXPECT_EQ(link->cc, c.cc);
  EXPECT_EQ(link->bcc, c.bcc);
  EXPECT_EQ(link->subject, c.subject);
  EXPECT_EQ(link->body, c.body);
}

// Names each test after its row, as in Links/MailtoTest.Reads/PlusStays. GoogleTest needs these
// names to be unique and made of letters, digits and underscores, so a new row's name must be too.
INSTANTIATE_TEST_SUITE_P(Links, MailtoTest, ::testing::ValuesIn(mailto_cases()),
                         [](const auto& test_info) { return test_info.param.name; });

// The link reaches the main window's page in its address, each address under
// a key of its own so that a comma in a name stays inside it.
TEST(MailtoMainPage, CarriesEveryFieldEncodedInThePageAddress) {
  MailtoLink link;
  // The comma inside the quoted name must come out as %2C under a single to= key, and the plus
  // sign as %2B, because many query readers take a bare "+" for a blank.
  link.to = {"\"Doe, Ann\" <ann@example.test>", "bob+x@example.test"};
  link.bcc = {"eve@example.test"};
  link.subject = "Hi & bye=?";
  // The accented letter is two bytes in UTF-8 and so becomes %C3%A9. The "#" must become %23, or
  // it would end the query and start a fragment.
  link.body = "caf\u00e9\n#2 <b>";
  EXPECT_EQ(mailto_main_page(link),
            "index.html?compose=mailto&to=%22Doe%2C%20Ann%22%20%3Cann%40example.test%3E&to=bob%2Bx%40example.test"
            "&bcc=eve%40example.test&subject=Hi%20%26%20bye%3D%3F&body=caf%C3%A9%0A%232%20%3Cb%3E");
  // Fields left empty add no key, yet the compose marker stays, so even a bare mailto: link
  // differs from a plain start.
  EXPECT_EQ(mailto_main_page(MailtoLink{}), "index.html?compose=mailto");
}

// A host that keeps the context the entry hands it.
class RecordingHost : public ShellHost {
 public:
  Shell& shell() override { return shell_; }
  int run(const AppContext& context, const std::string&, const ShellHooks&) override {
    // One host is run twice in the test below; clearing keeps the first run's pages from passing
    // for the second's.
    pages.clear();
    for (const WindowDefinition& window : context.windows) pages[window.label] = window.page;
    // A value unlikely to appear by accident: the test expects it back from MainPageHost, which
    // shows that the wrapper passes on the inner host's result.
    return 7;
  }
  std::map<std::string, std::string> pages;

 private:
  testing::FakeShell shell_;
};

TEST(MainPageHost, ShowsItsPageInTheMainWindowOnly) {
  RecordingHost inner;
  MainPageHost link_host(inner, "index.html?compose=mailto&to=ann%40example.test");
  EXPECT_EQ(link_host.run(build_context(), "key", {}), 7);
  // Comparing the whole map also proves that the splash window keeps its own page and that no
  // window was added or lost.
  EXPECT_EQ(inner.pages, (std::map<std::string, std::string>{{"main", "index.html?compose=mailto&to=ann%40example.test"},
                                                             {"splashscreen", "splashscreen.html"}}));
  // An empty page means no link was given, and the main window then keeps the page build_context
  // set for it.
  MainPageHost plain_host(inner, "");
  plain_host.run(build_context(), "key", {});
  EXPECT_EQ(inner.pages.at("main"), "index.html");
}

struct ArgumentsCase {
  std::string name;
  // Views into string literals, which outlive the table; a row built from a temporary string would
  // dangle.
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
      // A command line that was wrongly accepted shows up as "(read)" against the expected
      // sentence, without asking a successful result for its error. EXPECT lets the remaining rows
      // run.
      EXPECT_EQ(launch ? "(read)" : launch.error(), c.error) << c.name;
      continue;
    }
    ASSERT_TRUE(launch) << c.name << ": " << launch.error();
    // A missing answer counts as empty here, so the rows for a plain start and for a link also
    // check that nothing would be printed.
    EXPECT_EQ(launch->answer.value_or(""), c.answer) << c.name;
    // at(0) throws if a link was read without any To address, so a row that expects a link needs
    // one with at least one address.
    EXPECT_EQ(launch->compose ? launch->compose->to.at(0) : "", c.to) << c.name;
  }
}

TEST(LaunchArguments, CliStatusPrintsTheSettingsDialogsStatus) {
  Result<LaunchArguments> launch = read_launch_arguments({"--cli-status"});
  ASSERT_TRUE(launch && launch->answer) << (launch ? "no answer" : launch.error());
  EXPECT_TRUE(launch->answer->ends_with("\n"));
  Result<json::Value> status = json::parse_strict(*launch->answer);
  ASSERT_TRUE(status) << *launch->answer;
  // Compared as parsed values, so spacing and the final line break do not matter. The status is
  // taken a second time here, and the two agree only while nothing changes it in between.
  EXPECT_EQ(*status, cli_status_json(current_cli_status()));
}

// The hand-over happens once: a window opened later whose page says it is
// ready, or the splash fallback coming late, leaves the main window where it is.
class HandOverTest : public DesktopTest {
 protected:
  // Runs before the base fixture is torn down, so background jobs finish while app_ still exists.
  ~HandOverTest() override { app_.background.wait_idle(); }
};

TEST_F(HandOverTest, OnlyTheFirstRevealsAndFocusesTheMainWindow) {
  EXPECT_EQ(call("frontend_ready"), ok(nullptr));
  // A snapshot taken after the first hand-over; the last check asks the shell again for the later
  // state.
  auto windows = shell_.windows();
  EXPECT_FALSE(windows.contains("splashscreen"));
  EXPECT_TRUE(windows.at("main").visible);
  EXPECT_EQ(windows.at("main").focus_count, 1);

  // Opens a second window, whose page will also report that it is ready.
  EXPECT_EQ(call("open_message_window", {{"accountId", "a1"}, {"folder", "INBOX"}, {"uid", 3}, {"title", ""}}),
            ok(nullptr));
  EXPECT_EQ(call("frontend_ready"), ok(nullptr));  // the message window's page
  hand_over(app_);                                 // the splash fallback, late
  // Lets any work the late calls started finish first; otherwise a second focus could arrive after
  // the count was read.
  app_.background.wait_idle();
  // Still the single focus of the first hand-over; a repeated one would have made it 2 or more.
  EXPECT_EQ(shell_.windows().at("main").focus_count, 1);
}

}  // namespace
}  // namespace tovra::desktop::test
