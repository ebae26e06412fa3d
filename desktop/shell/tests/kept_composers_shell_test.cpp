// What a composer holds outlives its page and the program, in the real
// program under Xvfb: a composer whose page is ended two and three times
// (its web process killed, or a message that stops the page as sent and
// again as its text) comes back each time with its fields, minimised or not;
// the program killed with composers open offers them at its next start; a
// composer sent or discarded is not offered again; a window closed from
// outside its page closes its composer as the composer's Close button does.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "engine/cache/bodies.hpp"
#include "shell_fixture.hpp"

namespace tovra::testing {
namespace {

using json::Value;

// A composer's fields as the page shows them: [hidden, minimised, to,
// subject, body].
const std::string kShownComposer =
    "return typeof Composer === 'undefined' ? null : [document.getElementById('composer').hidden,"
    " document.getElementById('composer').classList.contains('minimized'),"
    " document.getElementById('to-input').value, document.getElementById('subject-input').value,"
    " document.getElementById('body-editor').innerText.trim()]";

// The composer the program keeps for a window, or null.
std::string kept_composer(const std::string& label) {
  return "return await window.__TOVRA__.core.invoke('kept_composer', {window: '" + label + "'})";
}

struct Written {
  std::string to;
  std::string subject;
  std::string body;
  bool minimised;

  Value shown() const { return Value::array({false, minimised, to, subject, body}); }
};

class KeptComposerPages : public ShellSmoke {
 protected:
  void SetUp() override {
    ShellSmoke::SetUp();
    config_ = config_with_ann();
    start();
  }

  void start(const std::vector<std::string>& args = {}) {
    start_probe_with(args);
    ASSERT_TRUE(handed_over_by(std::chrono::steady_clock::now() + kStartLimit)) << windows().dump();
    wait_for_page("main");
  }

  // A window's page has started: the account is there to write from.
  void wait_for_page(const std::string& label) {
    wait_for_bridge(label);
    ASSERT_TRUE(eventually(label, "typeof State !== 'undefined' && State.state.accounts.length", 1));
  }

  // The program ends at once, as a crash ends it, and is started again.
  void kill_and_start_again() {
    ASSERT_EQ(kill(probe_->pid(), SIGKILL), 0);
    ASSERT_TRUE(probe_->wait(10s).has_value());
    start();
  }

  // A composer opened in the window's page and written as the user writes,
  // each field filled before the next; minimised with its button when asked.
  void write(const std::string& label, const Written& letter) {
    ASSERT_EQ(ask("js " + label + " Composer.openComposer({}); return 1"), 1);
    ASSERT_TRUE(eventually(label, "document.activeElement?.id ?? ''", "to-input"));
    for (const auto& [id, property, text] : {std::tuple{"to-input", "value", letter.to},
                                             std::tuple{"subject-input", "value", letter.subject},
                                             std::tuple{"body-editor", "innerText.trim()", letter.body}}) {
      ASSERT_EQ(ask("js " + label + " document.getElementById('" + id + "').focus(); return 1"), 1);
      ask("type " + label + " " + text);
      ASSERT_TRUE(eventually(label, std::string("document.getElementById('") + id + "')." + property, text)) << id;
    }
    if (letter.minimised) {
      ASSERT_EQ(ask("js " + label + " document.getElementById('composer-minimize').click(); return 1"), 1);
    }
    ASSERT_TRUE(kept_with(label, letter));
  }

  // Once the program keeps the composer of the window as written.
  bool kept_with(const std::string& label, const Written& letter) {
    const std::string body = "const c = await window.__TOVRA__.core.invoke('kept_composer', {window: '" + label +
                             "'}); return c && [c.fields.to, c.draft.subject, c.draft.body_text, c.minimized]";
    return shows_by(label, body, Value::array({letter.to, letter.subject, letter.body, letter.minimised}),
                    std::chrono::steady_clock::now() + kAnswerLimit);
  }

  // The window is closed as the window manager's close button closes it.
  void close_from_outside(const std::string& label) { ASSERT_EQ(ask("close " + label), Value()); }

  bool gone_by(const std::string& label) {
    const auto deadline = std::chrono::steady_clock::now() + kAnswerLimit;
    while (windows().contains(label) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(100ms);
    return !windows().contains(label);
  }

  bool asks_to_discard(const std::string& label) {
    return eventually(label, "!document.getElementById('confirm-modal').hidden", true);
  }

  int losses_reported(const std::string& label) {
    int count = 0;
    for (const std::string& line : stderr_lines()) count += line.starts_with("The page of window " + label + " ") ? 1 : 0;
    return count;
  }

  std::filesystem::path config_;
};

TEST_F(KeptComposerPages, AComposerKeepsItsFieldsThroughEveryEndOfItsPage) {
  struct Case {
    const char* name;
    bool own_window;  // a composer window rather than the main one
    Written letter;
    int ends;
  };
  const Case cases[] = {
      {"main window, three ends", false, {"carl@example.test", "Half a letter", "Dear Carl, this is half", false}, 3},
      {"composer window, minimised, three ends", true,
       {"dora@example.test", "Kept small", "Dear Dora, minimised", true}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string label = "main";
    if (c.own_window) {
      label = "compose-1";
      const Value opened = invoke("main", "open_composer", "{spec: {label: 'compose-1', title: 'New Message'}}");
      ASSERT_EQ(opened[0], "ok") << opened.dump();
      wait_for_page(label);
    }
    write(label, c.letter);
    const int before = losses_reported(label);
    for (int end = 1; end <= c.ends; ++end) {
      SCOPED_TRACE("end " + std::to_string(end));
      ask("terminate " + label);
      // Three ends in a minute hold the next load back a few seconds.
      const auto deadline = std::chrono::steady_clock::now() + kAnswerLimit + 15s;
      while (losses_reported(label) < before + end && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(100ms);
      }
      ASSERT_EQ(losses_reported(label), before + end);
      EXPECT_TRUE(shows_by(label, kShownComposer, c.letter.shown(), deadline))
          << try_js(label, kShownComposer).value_or("(no answer)").dump();
    }
    // Still a composer with content: closing it asks first.
    ASSERT_EQ(ask("js " + label + " Composer.closeComposer(); return 1"), 1);
    EXPECT_TRUE(eventually(label, "!document.getElementById('confirm-modal').hidden", true));
  }
}

// The fault as it was found: a minimised draft, and a message that stopped
// the page as it was laid out, then again as its text.
TEST_F(KeptComposerPages, AMinimisedComposerOutlivesAMessageThatStopsThePageTwice) {
  const std::string raw =
      "From: Ann Archer <ann@example.test>\r\nTo: bob@example.test\r\nSubject: Stops every time\r\n"
      "Date: Mon, 4 Jan 2027 10:00:00 +0000\r\nMIME-Version: 1.0\r\nContent-Type: text/html; charset=utf-8\r\n\r\n"
      "<p>probe-never-returns-even-as-text</p>\r\n";
  {
    Result<CacheConnection> cache = open_cache(config_);
    ASSERT_TRUE(cache) << cache.error();
    ASSERT_TRUE(store_body(*cache, "acct-ann", "INBOX", 7, raw));
  }
  const Written letter{"erin@example.test", "While reading", "Dear Erin, still here", true};
  write("main", letter);
  ASSERT_EQ(ask("js main Reader.openMessage({account_id: 'acct-ann', folder: 'INBOX', uid: 7,"
                " uid_validity: 0, account_version: 0}); return 1"), 1);
  const auto deadline = std::chrono::steady_clock::now() + 3 * kAnswerLimit;
  while (losses_reported("main") < 2 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(200ms);
  ASSERT_EQ(losses_reported("main"), 2);
  EXPECT_TRUE(shows_by("main", kShownComposer, letter.shown(), std::chrono::steady_clock::now() + kAnswerLimit))
      << try_js("main", kShownComposer).value_or("(no answer)").dump();
  EXPECT_TRUE(kept_with("main", letter));
}

TEST_F(KeptComposerPages, TheProgramKilledWithComposersOpenOffersThemAtTheNextStart) {
  const Written in_main{"fred@example.test", "Before the crash", "Dear Fred, typed before it ended", true};
  const Written in_window{"gina@example.test", "In its own window", "Dear Gina, in a window", false};
  write("main", in_main);
  const Value opened = invoke("main", "open_composer", "{spec: {label: 'compose-1', title: 'New Message'}}");
  ASSERT_EQ(opened[0], "ok") << opened.dump();
  wait_for_page("compose-1");
  write("compose-1", in_window);

  kill_and_start_again();
  EXPECT_TRUE(shows_by("main", kShownComposer, in_main.shown(), std::chrono::steady_clock::now() + kAnswerLimit))
      << try_js("main", kShownComposer).value_or("(no answer)").dump();
  // The other one in a composer window of its own.
  const auto deadline = std::chrono::steady_clock::now() + kAnswerLimit;
  while (!windows().contains("compose-kept-1") && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(200ms);
  }
  ASSERT_TRUE(windows().contains("compose-kept-1")) << windows().dump();
  wait_for_bridge("compose-kept-1");
  EXPECT_TRUE(shows_by("compose-kept-1", kShownComposer, in_window.shown(), std::chrono::steady_clock::now() + kAnswerLimit))
      << try_js("compose-kept-1", kShownComposer).value_or("(no answer)").dump();

  // Offered once: killed again, the same two come back, no more.
  kill_and_start_again();
  EXPECT_TRUE(shows_by("main", kShownComposer, in_main.shown(), std::chrono::steady_clock::now() + kAnswerLimit));
  std::this_thread::sleep_for(1s);
  const Value now = windows();
  EXPECT_TRUE(now.contains("compose-kept-1")) << now.dump();
  EXPECT_FALSE(now.contains("compose-kept-2")) << now.dump();
}

TEST_F(KeptComposerPages, AComposerWindowClosedFromOutsideClosesAsItsOwnCloseButton) {
  for (const char* label : {"compose-1", "compose-2"}) {
    const Value opened = invoke("main", "open_composer", std::string("{spec: {label: '") + label + "', title: 'New'}}");
    ASSERT_EQ(opened[0], "ok") << opened.dump();
    wait_for_page(label);
  }
  // Untouched: gone at once, and nothing is kept of it.
  ASSERT_EQ(ask("js compose-1 Composer.openComposer({}); return 1"), 1);
  ASSERT_TRUE(shows_by("compose-1", "return (await window.__TOVRA__.core.invoke('kept_composer', {window: 'compose-1'})) !== null", true,
                       std::chrono::steady_clock::now() + kAnswerLimit));
  close_from_outside("compose-1");
  EXPECT_TRUE(gone_by("compose-1")) << windows().dump();
  EXPECT_EQ(try_js("main", kept_composer("compose-1")).value_or("(no answer)"), Value());

  // Written: asked first; "Keep writing" keeps the window and its letter.
  const Written letter{"kim@example.test", "Not yet", "Dear Kim, still writing", false};
  write("compose-2", letter);
  close_from_outside("compose-2");
  ASSERT_TRUE(asks_to_discard("compose-2"));
  ASSERT_EQ(ask("js compose-2 document.getElementById('confirm-cancel').click(); return 1"), 1);
  std::this_thread::sleep_for(500ms);
  EXPECT_TRUE(windows().contains("compose-2"));
  EXPECT_TRUE(kept_with("compose-2", letter));
  close_from_outside("compose-2");
  ASSERT_TRUE(asks_to_discard("compose-2"));
  ASSERT_EQ(ask("js compose-2 document.getElementById('confirm-ok').click(); return 1"), 1);
  EXPECT_TRUE(gone_by("compose-2")) << windows().dump();
  EXPECT_EQ(try_js("main", kept_composer("compose-2")).value_or("(no answer)"), Value());
}

// The fault as it was found: each link's window closed with the window
// manager's button came back at the next link's start, and piled up; a link's
// composer sent came back when its page was loaded again.
TEST_F(KeptComposerPages, ALinksComposerClosedOrSentDoesNotComeBack) {
  ASSERT_EQ(kill(probe_->pid(), SIGKILL), 0);
  ASSERT_TRUE(probe_->wait(10s).has_value());
  for (const char* to : {"lee@example.test", "max@example.test"}) {
    SCOPED_TRACE(to);
    start({std::string("mailto:") + to + "?subject=From%20a%20link"});
    ASSERT_TRUE(eventually("main", "document.getElementById('to-input').value", to));
    ASSERT_EQ(ask("js main document.getElementById('body-editor').focus(); return 1"), 1);
    ask("type main Written in the link's composer");
    ASSERT_TRUE(shows_by("main", 
                         "return (await window.__TOVRA__.core.invoke('kept_composer', {window: 'main'}))?.draft?.body_text",
                         "Written in the link's composer",
                         std::chrono::steady_clock::now() + kAnswerLimit));
    std::this_thread::sleep_for(1s);
    EXPECT_FALSE(windows().contains("compose-kept-1")) << windows().dump();
    close_from_outside("main");
    ASSERT_TRUE(asks_to_discard("main"));
    ASSERT_EQ(ask("js main document.getElementById('confirm-ok').click(); return 1"), 1);
    EXPECT_TRUE(probe_->wait(10s).has_value());
  }
  start({"mailto:ned@example.test?subject=Sent%20once"});
  ASSERT_TRUE(eventually("main", "document.getElementById('to-input').value", "ned@example.test"));
  EXPECT_FALSE(windows().contains("compose-kept-1")) << windows().dump();
  ASSERT_EQ(ask("js main await Composer.sendCurrentDraft(); return 1"), 1);
  ASSERT_TRUE(eventually("main", "document.getElementById('composer').hidden", true));
  ASSERT_TRUE(shows_by("main", kept_composer("main"), Value(), std::chrono::steady_clock::now() + kAnswerLimit));
  const int before = losses_reported("main");
  ask("terminate main");
  const auto deadline = std::chrono::steady_clock::now() + kAnswerLimit;
  while (losses_reported("main") == before && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(100ms);
  ASSERT_TRUE(shows_by("main", "return typeof State !== 'undefined' && State.state.accounts.length", 1,
                       std::chrono::steady_clock::now() + kAnswerLimit));
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(try_js("main", kShownComposer).value_or(Value::array({"(no answer)"}))[0], true)
      << try_js("main", kShownComposer).value_or("(no answer)").dump() << windows().dump();
}

TEST_F(KeptComposerPages, AComposerSentOrDiscardedIsNotOfferedAgain) {
  struct Case {
    const char* name;
    std::string ends_it;  // a page script
  };
  const Case cases[] = {
      {"discarded", "Composer.closeComposer(); await new Promise(r => setTimeout(r, 300));"
                    " document.getElementById('confirm-ok').click(); return 1"},
      {"sent", "await Composer.sendCurrentDraft(); return 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write("main", {"hal@example.test", std::string("To be ") + c.name, "Dear Hal, this one goes", false});
    ASSERT_EQ(ask("js main " + c.ends_it), 1);
    ASSERT_TRUE(eventually("main", "document.getElementById('composer').hidden", true));
    ASSERT_TRUE(shows_by("main", kept_composer("main"), Value(), std::chrono::steady_clock::now() + kAnswerLimit));
    kill_and_start_again();
    // Asked by the main window, the program would hand it what the run
    // before left.
    EXPECT_EQ(try_js("main", kept_composer("main")).value_or("(no answer)"), Value());
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(try_js("main", kShownComposer).value_or(Value::array({"(no answer)"}))[0], true);
    EXPECT_FALSE(windows().contains("compose-kept-1"));
  }
}

}  // namespace
}  // namespace tovra::testing
