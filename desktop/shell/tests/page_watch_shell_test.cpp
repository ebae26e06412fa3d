// The window outlives its page, in the real program under Xvfb: a message
// whose layout never ends (a grid of a million by a million cells, a page
// script that never returns) leaves the window answering again within ten
// seconds, shown as its text, and the next message opens as sent; so does a
// message whose freeze begins well after it was drawn (a box opened), and
// it never freezes the window again; so does a box whose painters never
// finish while the page's main thread answers, and boxes of shadows and
// backdrop filters that once did so open at once. A letter a busy machine
// holds up (its web process stopped, doing no work of its own) is not ended
// at five seconds, and one held past the longest limit is ended but not
// remembered the first time. A web process that ends is followed by its page loaded
// again where it was, in the main window with the draft being written and
// in a message window.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/cache/bodies.hpp"
#include "page_watch.hpp"
#include "shell_fixture.hpp"

namespace tovra::testing {
namespace {

using json::Value;

constexpr auto kAnswerAgain = 10s;

// The line over a message shown as its text.
const std::string kAsTextLine = "The layout of this message is too complex to show; here is its text.";

struct WatchedLetter {
  std::uint32_t uid;
  std::string subject;
  std::string html;
};

const WatchedLetter kGrid{1, "A grid without end",
                   "<div style=\"display:grid\"><div style=\"grid-row:span 1000000;grid-column:span 1000000\">"
                   "Grid of a million</div></div>"};
// The probe's page script stops for good on this body (probe_main.cpp).
const WatchedLetter kNeverReturns{2, "A script that never returns", "<p>probe-never-returns in this letter</p>"};
const WatchedLetter kOrdinary{3, "An ordinary letter", "<p>Hello <b>there</b>, an ordinary letter.</p>"};
// The probe's page script stops for good once the box is opened (probe_main.cpp).
const WatchedLetter kBoxThatFreezes{4, "A box that freezes when opened",
                                    "<p>Before the box</p><details><summary>Open me</summary>"
                                    "<p>probe-freezes-when-opened inside</p></details>"};
const WatchedLetter kHeldUp{5, "A letter a busy machine holds up", "<p>Held <b>up</b> but fine.</p>"};

// A closed box holding `count` boxes of one style, one after another.
std::string closed_box_of(int count, const std::string& style) {
  std::string boxes;
  for (int i = 0; i < count; ++i) boxes += "<div style=\"" + style + "\">x</div>";
  return "<details><summary>Open me</summary><div style=\"padding-top:400px\">" + boxes + "</div></details>";
}

// What kept WebKit's painters busy for minutes once its box was opened, while
// the page's main thread went on answering: three boxes of 10,000 shadow
// layers, 100 stacked boxes each filtering what lies under it, 300 round
// boxes with 900px inset shadows.
std::string shadow_layers() {
  std::string layers;
  for (int i = 0; i < 10000; ++i) {
    if (i > 0) layers += ",";
    layers += std::to_string(i % 50) + "px " + std::to_string(i % 37) + "px " + std::to_string(i % 20) +
              "px rgba(0,0,0,.01)";
  }
  return layers;
}
const WatchedLetter kShadowBoxes{6, "Boxes of ten thousand shadows",
                                 closed_box_of(3, "width:600px;height:200px;margin:10px;box-shadow:" + shadow_layers())};
const WatchedLetter kBackdropStack{7, "A stack of backdrop filters",
                                   closed_box_of(100, "margin-top:-380px;width:600px;height:400px;"
                                                      "backdrop-filter:drop-shadow(0 0 20px red) saturate(3) blur(50px)")};
const WatchedLetter kHugeInsets{9, "Huge round boxes with 900px inset shadows",
                                closed_box_of(300, "width:1200px;height:900px;border-radius:450px;"
                                                   "box-shadow:inset 0 0 0 900px #c00,inset 0 0 300px 900px #0c0")};
// The probe puts the shadows into the box past the sanitiser (probe_main.cpp).
const WatchedLetter kPaintsWithoutEnd{8, "A box its painters never finish",
                                      "<p>probe-paints-without-end</p><details><summary>Open me</summary></details>"};

std::string raw_letter(const WatchedLetter& letter) {
  return "From: Ann Archer <ann@example.test>\r\nTo: bob@example.test\r\nSubject: " + letter.subject +
         "\r\nDate: Mon, 4 Jan 2027 10:00:00 +0000\r\nMIME-Version: 1.0\r\n"
         "Content-Type: text/html; charset=utf-8\r\n\r\n" + letter.html + "\r\n";
}

// Opens a message in the reading pane, as a click on its row does (the row
// as listed from this cache: no UIDVALIDITY, the account's first version);
// the call returns before the message is shown.
std::string open_call(std::uint32_t uid) {
  return "Reader.openMessage({account_id: 'acct-ann', folder: 'INBOX', uid: " + std::to_string(uid) +
         ", uid_validity: 0, account_version: 0})";
}
std::string open_in_pane(std::uint32_t uid) { return open_call(uid) + "; return 1"; }

// The text of the composer the program keeps for the main window.
const std::string kKeptBody =
    "return (await window.__TOVRA__.core.invoke('kept_composer', {window: 'main'}))?.draft.body_text ?? null";

// The uid of the message the reading pane shows and its body's text.
const std::string kShownNow =
    "return [Reader.shownMessage()?.uid ?? null,"
    " document.querySelector('#reader-content .paper')?.shadowRoot?.textContent.trim() ?? '']";

class WatchedPages : public ShellSmoke {
 protected:
  // The account and its letters in the cache, before the program starts.
  void SetUp() override {
    ShellSmoke::SetUp();
    const std::filesystem::path config = config_with_ann();
    Result<CacheConnection> cache = open_cache(config);
    ASSERT_TRUE(cache) << cache.error();
    for (const WatchedLetter& letter :
         {kGrid, kNeverReturns, kOrdinary, kBoxThatFreezes, kHeldUp, kShadowBoxes, kBackdropStack, kPaintsWithoutEnd,
          kHugeInsets}) {
      ASSERT_TRUE(store_body(*cache, "acct-ann", "INBOX", letter.uid, raw_letter(letter)));
    }
    start_probe();
    ASSERT_TRUE(handed_over_by(std::chrono::steady_clock::now() + kStartLimit)) << windows().dump();
    // The hand-over may come from the shell's fallback before the page's
    // scripts have run; the page keeps its first place once it has chosen
    // its mailbox, which empties the reading pane.
    ASSERT_TRUE(eventually("main", "typeof Reader !== 'undefined' && document.readyState === 'complete'", true));
    ASSERT_TRUE(place_kept("main", "true"));
  }

  // Once the shell holds what the page keeps of its place for which `test`
  // (a page expression over `place`) is true.
  bool place_kept(const std::string& label, const std::string& test) {
    if (shows_by(label, "const place = await window.__TOVRA__.page.kept(); return !!(place && " + test + ")", true,
                 std::chrono::steady_clock::now() + kAnswerLimit)) {
      return true;
    }
    ADD_FAILURE() << "kept: " << try_js(label, "return await window.__TOVRA__.page.kept()").value_or("(no answer)").dump()
                  << "\n" << page_state(label);
    return false;
  }

  // What the page shows and said, for a failure's message.
  std::string page_state(const std::string& label) {
    std::string said;
    for (const std::string& line : stderr_lines()) said += "\n  " + line;
    return try_js(label, "return [window.__probeErrors, [...document.querySelectorAll('.toast')].map(t => t.textContent)]")
               .value_or("(no answer)")
               .dump() +
           "\nstandard error:" + said;
  }

  // Opens the letter and waits until it is drawn: the page no longer names
  // it as being laid out.
  void open_and_drawn(const WatchedLetter& letter, const std::string& text) {
    ASSERT_EQ(ask("js main " + open_in_pane(letter.uid)), 1);
    ASSERT_TRUE(shows_by("main", kShownNow, Value::array({letter.uid, text}), std::chrono::steady_clock::now() + kAnswerLimit))
        << try_js("main", kShownNow).value_or("(no answer)").dump() << page_state("main");
    ASSERT_TRUE(place_kept("main", "place.shown?.uid === " + std::to_string(letter.uid) + " && place.laying === null"));
  }

  // Opens the letter and waits until it is drawn, whatever its text.
  void open_until_drawn(const WatchedLetter& letter) {
    ASSERT_EQ(ask("js main " + open_in_pane(letter.uid)), 1);
    ASSERT_TRUE(shows_by("main", kShownNow + "[0]", letter.uid, std::chrono::steady_clock::now() + kAnswerLimit))
        << try_js("main", kShownNow).value_or("(no answer)").dump() << page_state("main");
    ASSERT_TRUE(place_kept("main", "place.shown?.uid === " + std::to_string(letter.uid) + " && place.laying === null"));
  }

  // Opens the shown letter's box as a user does: its summary focused, a key
  // pressed in the window.
  void open_box_by_key() {
    ASSERT_EQ(ask("js main document.querySelector('#reader-content .paper').shadowRoot.querySelector('summary').focus();"
                  " return 1"),
              1);
    ask("press main space");
  }

  // Once the page stopped after `since`: its process ended within
  // kAnswerAgain, the page loaded again and answering, the letter shown as
  // its text.
  void ended_and_shown_as_text(const WatchedLetter& letter, int losses_before, std::chrono::steady_clock::time_point since) {
    std::optional<Value> shown;
    for (auto deadline = since + kAnswerLimit; std::chrono::steady_clock::now() < deadline;) {
      shown = try_js("main", "return typeof Reader === 'undefined' ? null : " + kShownNow.substr(7));
      if (shown && losses_reported("main") > losses_before && (*shown)[0] == letter.uid) break;
      std::this_thread::sleep_for(100ms);
    }
    const auto answered_after = std::chrono::steady_clock::now() - since;
    ASSERT_EQ(losses_reported("main"), losses_before + 1) << page_state("main");
    EXPECT_LE(answered_after, kAnswerAgain)
        << std::chrono::duration_cast<std::chrono::milliseconds>(answered_after).count() << " ms";
    ASSERT_TRUE(shown && (*shown)[0] == letter.uid) << (shown ? shown->dump() : "(no answer)");
    EXPECT_TRUE((*shown)[1].get<std::string>().starts_with(kAsTextLine)) << (*shown)[1];
  }

  // The one web process of the program now (the splash's has gone).
  std::optional<pid_t> web_process() const {
    std::vector<pid_t> found;
    for (const Descendant& process : descendants(probe_->pid())) {
      if (process.name == "WebKitWebProces" && process.state != 'Z') found.push_back(process.pid);
    }
    if (found.size() != 1) return std::nullopt;
    return found.front();
  }

  int losses_reported(const std::string& label) {
    const std::vector<std::string> lines = stderr_lines();
    return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&label](const std::string& line) {
      return line.starts_with("The page of window " + label + " ");
    }));
  }
};

TEST_F(WatchedPages, AMessageWhoseLayoutNeverEndsLeavesTheWindowAnsweringAndIsShownAsItsText) {
  struct Case {
    const WatchedLetter& letter;
    bool surely_stops;  // the grid may be cut down before it reaches the page
  };
  for (const Case& c : {Case{kGrid, false}, Case{kNeverReturns, true}}) {
    SCOPED_TRACE(c.letter.subject);
    const int losses_before = losses_reported("main");
    const auto opened = std::chrono::steady_clock::now();
    ASSERT_EQ(ask("js main " + open_in_pane(c.letter.uid)), 1);
    // The page answers again: at once, or once its web process has been
    // ended and the page loaded again. While it shows the message it
    // answers only after the layout.
    std::optional<Value> answer;
    bool stopped = false;
    for (auto deadline = opened + kAnswerLimit; std::chrono::steady_clock::now() < deadline;) {
      answer = try_js("main", "return typeof Reader === 'undefined' ? null : Reader.shownMessage()?.uid ?? null");
      stopped = losses_reported("main") > losses_before;
      if (answer && (stopped || *answer == c.letter.uid)) break;
    }
    const auto answered_after = std::chrono::steady_clock::now() - opened;
    ASSERT_TRUE(answer.has_value());
    EXPECT_LE(answered_after, kAnswerAgain)
        << std::chrono::duration_cast<std::chrono::milliseconds>(answered_after).count() << " ms";
    EXPECT_TRUE(stopped || !c.surely_stops);

    // Back where it was, the message shown as its text under the line ...
    std::optional<Value> shown;
    for (auto deadline = std::chrono::steady_clock::now() + kAnswerLimit;
         !(shown && (*shown)[0] == c.letter.uid) && std::chrono::steady_clock::now() < deadline;
         std::this_thread::sleep_for(200ms)) {
      shown = try_js("main", kShownNow);
    }
    ASSERT_TRUE(shown && (*shown)[0] == c.letter.uid) << (shown ? shown->dump() : "(no answer)") << page_state("main");
    const std::string body = (*shown)[1].get<std::string>();
    if (stopped) {
      EXPECT_TRUE(body.starts_with(kAsTextLine)) << body;
    }
    EXPECT_NE(body.find(c.letter.uid == kGrid.uid ? "Grid of a million" : "probe-never-returns in this letter"),
              std::string::npos) << body;

    // ... and opened again it is shown so at once.
    ASSERT_EQ(ask("js main " + open_in_pane(kOrdinary.uid)), 1);
    ASSERT_TRUE(shows_by("main", kShownNow, Value::array({kOrdinary.uid, "Hello there, an ordinary letter."}),
                         std::chrono::steady_clock::now() + kAnswerLimit));
    ASSERT_EQ(ask("js main " + open_in_pane(c.letter.uid)), 1);
    EXPECT_TRUE(shows_by("main", kShownNow + "[0]", c.letter.uid, std::chrono::steady_clock::now() + kAnswerAgain));
    EXPECT_EQ(losses_reported("main"), losses_before + (stopped ? 1 : 0));

    // The next message opens as sent.
    ASSERT_EQ(ask("js main " + open_in_pane(kOrdinary.uid)), 1);
    EXPECT_TRUE(shows_by("main", kShownNow, Value::array({kOrdinary.uid, "Hello there, an ordinary letter."}),
                         std::chrono::steady_clock::now() + kAnswerLimit));
  }
}

TEST_F(WatchedPages, AnEndedWebProcessIsFollowedByThePageLoadedAgainWhereItWasWithItsDraft) {
  const Value ordinary = Value::array({kOrdinary.uid, "Hello there, an ordinary letter."});
  ASSERT_EQ(ask("js main " + open_in_pane(kOrdinary.uid)), 1);
  ASSERT_TRUE(shows_by("main", kShownNow, ordinary, std::chrono::steady_clock::now() + kAnswerLimit))
      << try_js("main", kShownNow).value_or("(no answer)").dump() << page_state("main");
  // Drawn: the shell no longer holds it as being laid out.
  ASSERT_TRUE(place_kept("main", "place.shown?.uid === 3 && place.laying === null"));

  // A draft half written, typed as the user types it.
  ASSERT_EQ(ask("js main Composer.openComposer({}); return 1"), 1);
  ASSERT_TRUE(eventually("main", "document.activeElement?.id ?? ''", "to-input"));
  // Keys reach the page one after another: each field is filled before the next.
  const auto type_into = [this](const std::string& id, const std::string& property, const std::string& text) {
    ASSERT_EQ(ask("js main document.getElementById('" + id + "').focus(); return 1"), 1);
    ask("type main " + text);
    ASSERT_TRUE(eventually("main", "document.getElementById('" + id + "')." + property, text)) << id;
  };
  type_into("to-input", "value", "carl@example.test");
  type_into("subject-input", "value", "Half a letter");
  type_into("body-editor", "innerText.trim()", "Dear Carl, this is half");
  ASSERT_TRUE(shows_by("main", kKeptBody, "Dear Carl, this is half", std::chrono::steady_clock::now() + kAnswerLimit));

  ask("terminate main");
  const std::string draft =
      "return [document.getElementById('composer').hidden, document.getElementById('to-input').value,"
      " document.getElementById('subject-input').value, document.getElementById('body-editor').innerText.trim()]";
  EXPECT_TRUE(shows_by("main", draft, Value::array({false, "carl@example.test", "Half a letter", "Dear Carl, this is half"}),
                       std::chrono::steady_clock::now() + kAnswerLimit))
      << try_js("main", draft).value_or("(no answer)").dump();
  // The message it showed, as sent: it was drawn before the process ended.
  EXPECT_TRUE(shows_by("main", kShownNow, ordinary, std::chrono::steady_clock::now() + kAnswerLimit));
  EXPECT_EQ(losses_reported("main"), 1);
  // Closing the draft still asks whether to discard it.
  ASSERT_EQ(ask("js main Composer.closeComposer(); return 1"), 1);
  EXPECT_TRUE(eventually("main", "!document.getElementById('confirm-modal').hidden", true));

  // A message window, the same.
  const Value opened = invoke("main", "open_message_window",
                              "{accountId: 'acct-ann', folder: 'INBOX', uid: 3, title: 'x', uidValidity: 0,"
                              " accountVersion: 0}");
  ASSERT_EQ(opened[0], "ok") << opened.dump();
  const std::string label = "msg-acctann-3";
  wait_for_bridge(label);
  ASSERT_TRUE(shows_by(label, kShownNow, ordinary, std::chrono::steady_clock::now() + kAnswerLimit));
  ASSERT_TRUE(place_kept(label, "place.laying === null"));
  const Value address = windows()[label]["uri"];
  ask("terminate " + label);
  EXPECT_TRUE(shows_by(label, kShownNow, ordinary, std::chrono::steady_clock::now() + kAnswerLimit));
  EXPECT_EQ(windows()[label]["uri"], address);
  EXPECT_EQ(losses_reported(label), 1);
}

// The freeze begins when the user opens a box, long after the first paint:
// it is the message's all the same.
TEST_F(WatchedPages, AFreezeThatBeginsAfterTheMessageWasDrawnIsTheMessagesAndNeverComesAgain) {
  open_and_drawn(kOrdinary, "Hello there, an ordinary letter.");
  // The reading pane never shows the letter before under the new selection.
  EXPECT_EQ(ask("js main " + open_call(kBoxThatFreezes.uid) + "; return [document.querySelector('#reader-content .paper') === null, Reader.shownMessage()?.uid ?? null]"),
            Value::array({true, nullptr}));
  ASSERT_TRUE(shows_by("main", kShownNow + "[0]", kBoxThatFreezes.uid, std::chrono::steady_clock::now() + kAnswerLimit));
  ASSERT_TRUE(place_kept("main", "place.shown?.uid === 4 && place.laying === null"));
  std::this_thread::sleep_for(1500ms);  // well past the first paint

  const int losses_before = losses_reported("main");
  const auto opened = std::chrono::steady_clock::now();
  // The page may stop before it answers.
  try_js("main", "document.querySelector('#reader-content .paper').shadowRoot.querySelector('details').open = true;"
                 " return 1");
  // Ended, loaded again and answering, the box's letter shown as its text.
  ASSERT_NO_FATAL_FAILURE(ended_and_shown_as_text(kBoxThatFreezes, losses_before, opened));

  // Kept with its mailbox, and opened again it never freezes the window.
  const std::string kept = read_file(home_.path() / "config" / "com.marrowtek.tovramail" / "layout-failures.json");
  EXPECT_NE(kept.find("\"uid\": 4"), std::string::npos) << kept;
  open_and_drawn(kOrdinary, "Hello there, an ordinary letter.");
  ASSERT_EQ(ask("js main " + open_in_pane(kBoxThatFreezes.uid)), 1);
  EXPECT_TRUE(shows_by("main", kShownNow + "[0]", kBoxThatFreezes.uid, std::chrono::steady_clock::now() + kAnswerAgain));
  EXPECT_EQ(try_js("main", "return document.querySelector('#reader-content .paper').shadowRoot.querySelector('details')"),
            Value());
  std::this_thread::sleep_for(desktop::PageWatch::kStallLimit + 1s);
  EXPECT_EQ(losses_reported("main"), losses_before + 1);
}

// A web process held still (as a machine busy with other programs holds
// it) does no work of its own: its letter is not stopped at five seconds,
// and past the longest limit its page is ended but its letter not judged.
TEST_F(WatchedPages, ALetterABusyMachineHoldsUpIsNotShownAsItsTextForGood) {
  const std::string held_up = "Held up but fine.";
  open_and_drawn(kHeldUp, held_up);
  std::this_thread::sleep_for(2s);  // the shell has come to know the page's process
  const std::optional<pid_t> process = web_process();
  ASSERT_TRUE(process);
  const int losses_before = losses_reported("main");

  ASSERT_EQ(kill(*process, SIGSTOP), 0);
  std::this_thread::sleep_for(desktop::PageWatch::kStallLimit + 3s);
  ASSERT_EQ(kill(*process, SIGCONT), 0);
  EXPECT_TRUE(shows_by("main", kShownNow, Value::array({kHeldUp.uid, held_up}), std::chrono::steady_clock::now() + kAnswerLimit));
  EXPECT_EQ(losses_reported("main"), losses_before);

  ASSERT_EQ(kill(*process, SIGSTOP), 0);
  const auto stopped = std::chrono::steady_clock::now();
  while (losses_reported("main") == losses_before && std::chrono::steady_clock::now() - stopped < desktop::PageWatch::kBusyLimit + 15s) {
    std::this_thread::sleep_for(500ms);
  }
  kill(*process, SIGCONT);
  ASSERT_EQ(losses_reported("main"), losses_before + 1);
  EXPECT_GE(std::chrono::steady_clock::now() - stopped, desktop::PageWatch::kBusyLimit);
  // Loaded again, the letter as sent.
  EXPECT_TRUE(shows_by("main", kShownNow, Value::array({kHeldUp.uid, held_up}), std::chrono::steady_clock::now() + kAnswerLimit))
      << try_js("main", kShownNow).value_or("(no answer)").dump();
}

// Shadows of thousands of layers and stacks of backdrop filters reach the
// page bounded: its box opened by the user, the page draws it at once and
// nothing is ended.
TEST_F(WatchedPages, ShadowsAndFiltersThatPaintedForMinutesOpenAtOnce) {
  const std::string opened_and_drawn =
      "const box = document.querySelector('#reader-content .paper').shadowRoot.querySelector('details');"
      " await new Promise(done => requestAnimationFrame(() => requestAnimationFrame(done))); return box.open";
  for (const WatchedLetter& letter : {kShadowBoxes, kBackdropStack, kHugeInsets}) {
    SCOPED_TRACE(letter.subject);
    open_until_drawn(letter);
    const int losses_before = losses_reported("main");
    open_box_by_key();
    EXPECT_TRUE(shows_by("main", opened_and_drawn, true, std::chrono::steady_clock::now() + desktop::PageWatch::kStallLimit))
        << page_state("main");
    std::this_thread::sleep_for(desktop::PageWatch::kStallLimit + 1s);
    EXPECT_EQ(losses_reported("main"), losses_before) << page_state("main");
    const std::optional<Value> shown = try_js("main", kShownNow);
    ASSERT_TRUE(shown && (*shown)[0] == letter.uid) << (shown ? shown->dump() : "(no answer)");
    EXPECT_FALSE((*shown)[1].get<std::string>().starts_with(kAsTextLine));
  }
}

// Past the bounds, the page's painters stay busy once the user opens the
// box, while its main thread answers: the frame that never comes ends the
// page, and the letter is remembered and shown as its text.
TEST_F(WatchedPages, ABoxWhosePaintersNeverFinishIsEndedRememberedAndShownAsItsText) {
  open_until_drawn(kPaintsWithoutEnd);
  std::this_thread::sleep_for(2s);  // the shell has come to know the page's process
  const int losses_before = losses_reported("main");
  const auto opened = std::chrono::steady_clock::now();
  open_box_by_key();
  ASSERT_NO_FATAL_FAILURE(ended_and_shown_as_text(kPaintsWithoutEnd, losses_before, opened));
  const std::string kept = read_file(home_.path() / "config" / "com.marrowtek.tovramail" / "layout-failures.json");
  EXPECT_NE(kept.find("\"uid\": 8"), std::string::npos) << kept;
}

}  // namespace
}  // namespace tovra::testing
