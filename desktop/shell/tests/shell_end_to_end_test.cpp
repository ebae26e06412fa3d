// The whole desktop program as a user meets it, under Xvfb against a real
// Dovecot: an account added in the account editor, a message read in the
// reading pane and in a window of its own, a theme change in one window that
// the other follows, new mail fetched while the program runs (one of them
// dressed as the program's own dialog), and every view drawn without a
// console error.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/sync/sync_fixture.hpp"
#include "shell_fixture.hpp"

namespace tovra::testing {
namespace {

using json::Value;

// A drawn view has text, borders and icons in many shades; a blank or
// single-colour window has a handful.
constexpr int kDrawnColours = 40;

std::string by_id(const std::string& id) { return "document.getElementById('" + id + "')"; }

// The subjects the message list shows, in order.
const std::string kListedSubjects = "[...document.querySelectorAll('#msg-list .msg-subject')].map(e => e.textContent)";

// The list row of a subject, in a page expression.
std::string row_of(const std::string& subject) {
  return "[...document.querySelectorAll('#msg-list .msg')]"
         ".find(r => r.querySelector('.msg-subject').textContent === '" + subject + "')";
}

// The reading pane's heading and body text.
const std::string kShownMessage =
    "[document.querySelector('#reader-content h1')?.textContent ?? '',"
    " document.querySelector('#reader-content .paper')?.shadowRoot?.textContent.trim() ?? '']";

// A body dressed as the program's own dialog and toast.
const std::string kOverlay =
    "<div class=\"modal-backdrop\"><div class=\"modal\"><h2>Your session has expired</h2>"
    "<a href=\"https://phish.invalid/login\">Sign in</a></div></div>"
    "<div class=\"toast-stack\"><div class=\"toast error\">Your password was rejected</div></div>\r\n";

// What the shown body does beyond the reading pane: points of the window
// outside the paper and its pane that hit it, how its "dialog" is positioned,
// whether the page takes it for a dialog of its own, and its links' colour
// (the body's own rules apply inside its tree).
const std::string kBodyReach =
    "const paper = document.querySelector('#reader-content .paper'), body = paper.shadowRoot;"
    " const clip = [paper, document.getElementById('reader-scroll')].map(e => e.getBoundingClientRect())"
    ".reduce((a, b) => ({left: Math.max(a.left, b.left), top: Math.max(a.top, b.top),"
    " right: Math.min(a.right, b.right), bottom: Math.min(a.bottom, b.bottom)}));"
    " let hits = 0;"
    " for (let x = 1; x < innerWidth; x += 15) for (let y = 1; y < innerHeight; y += 15) {"
    " if (x >= clip.left - 1 && x <= clip.right + 1 && y >= clip.top - 1 && y <= clip.bottom + 1) continue;"
    " if (paper.contains(document.elementFromPoint(x, y))) hits++; }"
    " return [hits, getComputedStyle(body.querySelector('.modal-backdrop')).position, Keyboard.dialogShown(),"
    " getComputedStyle(body.querySelector('a')).color]";

// The labels (or ids) of the page's visible buttons whose text has the very
// colour of what lies behind it: drawn, yet unreadable.
const std::string kUnreadableButtons =
    "[...document.querySelectorAll('button')].filter(b => b.offsetParent !== null && b.textContent.trim() !== '')"
    ".filter(b => { let e = b, behind = 'rgb(255, 255, 255)';"
    " for (; e; e = e.parentElement) { const c = getComputedStyle(e).backgroundColor;"
    " if (c !== 'rgba(0, 0, 0, 0)' && c !== 'transparent') { behind = c; break; } }"
    " return getComputedStyle(b).color === behind; }).map(b => b.id || b.textContent.trim())";

class ShellEndToEnd : public ShellSmoke {
 protected:
  // Runs statements in a window's page.
  void run(const std::string& label, const std::string& statements) {
    EXPECT_EQ(ask("js " + label + " " + statements + "; return 1"), 1) << statements;
  }

  // A screenshot of the window saved as <view>.png in the test's folder; its
  // colours show it is drawn, not blank.
  void expect_drawn(const std::string& label, const std::string& view) {
    const Value colours = ask("shot " + label + " " + (home_.path() / (view + ".png")).string());
    EXPECT_GE(colours.is_number() ? colours.get<int>() : 0, kDrawnColours) << view << " is (nearly) blank";
    EXPECT_EQ(ask("js " + label + " return " + kUnreadableButtons), Value::array()) << view;
  }

  Value page_errors(const std::string& label) { return ask("js " + label + " return window.__probeErrors"); }

  // An IMAP account of a Dovecot user, typed into the editor and saved.
  void add_account_in_editor(const std::string& address, const std::string& password, unsigned short port) {
    ASSERT_NO_FATAL_FAILURE(fill_account_editor(address, password, port));
    expect_drawn("main", "account-editor");
    ASSERT_NO_FATAL_FAILURE(save_account_editor());
  }

  // Double-clicks the list row of a subject; the label of the message window
  // that opens, once its page has the bridge; empty when none opened.
  std::string open_in_own_window(const std::string& subject) {
    run("main", row_of(subject) + ".dispatchEvent(new MouseEvent('dblclick', {bubbles: true}))");
    for (auto deadline = std::chrono::steady_clock::now() + kAnswerLimit; std::chrono::steady_clock::now() < deadline;
         std::this_thread::sleep_for(100ms)) {
      const Value now = windows();
      for (const auto& [label, window] : now.items()) {
        if (!label.starts_with("msg-")) continue;
        wait_for_bridge(label);
        return label;
      }
    }
    return "";
  }
};

TEST_F(ShellEndToEnd, AUserReadsMailInTwoWindowsThatShareSettingsAndSeesNewMailAndEveryView) {
  peers::Dovecot& dovecot = sync_testing::dovecot();
  const int n = sync_testing::next_user();
  const std::string user = sync_testing::user_name(n);
  const auto deliver = [&](const std::string& from, const std::string& subject, const std::string& date,
                           const std::string& body) {
    dovecot.deliver(user, "INBOX", sync_testing::message(from, subject, date, "", body + "\r\n"));
  };
  deliver("Ann Archer <ann@example.test>", "Quarterly figures", "Mon, 4 Jan 2027 10:00:00 +0000",
          "The numbers are up this quarter.");
  more_environment_["SSL_CERT_FILE"] = dovecot.ca_file().string();
  start_probe();
  ASSERT_TRUE(handed_over_by(std::chrono::steady_clock::now() + kStartLimit)) << windows().dump();
  // On a busy machine the hand-over can come from the shell's fallback before
  // the page has even parsed its markup: wait for the button, not only its tip.
  ASSERT_TRUE(eventually("main", by_id("theme-btn") + "?.dataset.tip !== undefined", true));

  ASSERT_NO_FATAL_FAILURE(add_account_in_editor(user, "pw" + std::to_string(n), dovecot.imap_port()));
  ASSERT_TRUE(eventually("main", kListedSubjects, Value::parse(R"(["Quarterly figures"])")));

  // Read in the reading pane ...
  run("main", row_of("Quarterly figures") + ".click()");
  const Value shown = Value::parse(R"(["Quarterly figures", "The numbers are up this quarter."])");
  ASSERT_TRUE(eventually("main", kShownMessage, shown)) << ask("js main return " + kShownMessage).dump();
  expect_drawn("main", "mail");

  // ... and in a window of its own.
  const std::string message_window = open_in_own_window("Quarterly figures");
  ASSERT_FALSE(message_window.empty()) << windows().dump();
  ASSERT_TRUE(eventually(message_window, kShownMessage, shown))
      << ask("js " + message_window + " return " + kShownMessage).dump();
  const Value opened = windows()[message_window];
  EXPECT_EQ(opened["title"], "Quarterly figures");
  EXPECT_EQ(opened["visible"], true);
  EXPECT_EQ(ask("js " + message_window + " return document.body.classList.contains('standalone')"), true);
  // The message fills its window: no column is kept for the hidden list.
  EXPECT_EQ(ask("js " + message_window + " const r = " + by_id("reader") + ".getBoundingClientRect();"
                " return [r.left, r.right === innerWidth]"),
            Value::parse("[0, true]"));
  expect_drawn(message_window, "message-window");

  // A theme chosen in one window reaches the other through the shell's
  // settings event, in both directions.
  const std::string theme = "document.documentElement.dataset.theme";
  ASSERT_EQ(ask("js " + message_window + " return " + theme), "light");
  run("main", by_id("theme-btn") + ".click()");
  EXPECT_TRUE(eventually("main", theme, "dark"));
  EXPECT_TRUE(eventually(message_window, theme, "dark"));
  run(message_window, "Theme.setTheme('light')");
  EXPECT_TRUE(eventually("main", theme, "light"));
  EXPECT_TRUE(eventually("main", by_id("theme-btn") + ".dataset.tip", "Switch to the dark theme"));

  // Mail delivered while the program runs shows after Send and Receive from
  // the menu.
  deliver("Bob Baker <bob@example.test>", "Late arrival", "Tue, 5 Jan 2027 10:00:00 +0000", "Sorry I am late.");
  dovecot.deliver(user, "INBOX",
                  sync_testing::message("Mallory <mallory@example.test>", "Session notice", "Wed, 6 Jan 2027 10:00:00 +0000",
                                        "MIME-Version: 1.0\r\nContent-Type: text/html; charset=utf-8\r\n", kOverlay));
  ask("menu refresh");
  EXPECT_TRUE(eventually("main", kListedSubjects,
                         Value::parse(R"(["Session notice", "Late arrival", "Quarterly figures"])")))
      << ask("js main return " + kListedSubjects).dump();
  EXPECT_TRUE(eventually("main", by_id("send-receive-btn") + ".disabled", false));

  // A body dressed as the program's dialog stays on its paper, unstyled by
  // the page, in WebKit as in the browser tests.
  ASSERT_TRUE(eventually("main", row_of("Session notice") + " !== undefined", true));
  run("main", row_of("Session notice") + ".click()");
  ASSERT_TRUE(eventually("main", "document.querySelector('#reader-content .paper')?.shadowRoot?.querySelector('h2')"
                                 "?.textContent ?? ''", "Your session has expired"));
  EXPECT_EQ(ask("js main " + kBodyReach), Value::parse(R"json([0, "static", false, "rgb(2, 132, 199)"])json"));
  expect_drawn("main", "session-notice");

  // A letter of several megabytes reaches the page whole: the shell hands an
  // answer that long over in parts. Asked for by the page's own call and not
  // drawn, which a busy machine would take long to lay out. Its paragraphs
  // are long, so that it stays within the elements a page is given as markup.
  std::string long_letter;
  std::string words;
  for (int i = 0; i < 120; ++i) words += " and then some more words";
  int paragraphs = 0;
  for (; long_letter.size() < 5'000'000; ++paragraphs) {
    long_letter += "<p>Paragraph " + std::to_string(paragraphs) + " of a very long letter" + words + "</p>\r\n";
  }
  dovecot.deliver(user, "INBOX",
                  sync_testing::message("Ann Archer <ann@example.test>", "A very long letter", "Thu, 7 Jan 2027 10:00:00 +0000",
                                        "MIME-Version: 1.0\r\nContent-Type: text/html; charset=utf-8\r\n", long_letter));
  // Opened as from its row: with the mailbox the listing showed it in.
  run("main", "const core = window.__TOVRA__.core; core.invoke('list_accounts').then(async ([account]) => {"
              " const rows = await core.invoke('list_messages', {accountId: account.id, folder: 'INBOX', refresh: true});"
              " const row = rows.find((one) => one.uid === 4);"
              " return core.invoke('open_message', {accountId: account.id, folder: 'INBOX', uid: 4,"
              " uidValidity: row.uid_validity, accountVersion: row.account_version}); }).then(view => { window.__longLetter = "
              "[view.subject, view.html.split('<p>').length - 1, view.html.includes('Paragraph " +
              std::to_string(paragraphs - 1) + " of a very long letter')]; }, error => { window.__longLetter = [error]; })");
  Value long_letter_read;
  for (auto deadline = std::chrono::steady_clock::now() + 4 * kAnswerLimit;
       long_letter_read.is_null() && std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(200ms)) {
    long_letter_read = ask("js main return window.__longLetter ?? null");
  }
  EXPECT_EQ(long_letter_read, Value::array({"A very long letter", paragraphs, true}));

  // Every other view, opened as the user opens it, is drawn.
  struct View {
    std::string name;
    std::string open;   // a probe command
    std::string ready;  // true in the main page once the view is drawn
    std::string close;  // a probe command
  };
  const auto click = [](const std::string& id) { return "js main " + by_id(id) + ".click(); return 1"; };
  const auto dialog_shown = [](const std::string& id, const std::string& drawn) {
    return "!" + by_id(id) + ".hidden && " + drawn;
  };
  const std::vector<View> views = {
      {"composer", click("compose-btn"), "!" + by_id("composer") + ".hidden", click("composer-close")},
      {"calendar", click("calendar-btn"),
       "!" + by_id("calendar-pane") + ".hidden && " + by_id("calendar-view") + ".childElementCount > 0 && " +
           by_id("calendar-view") + ".querySelector('.loading-row') === null",
       click("cal-close")},
      {"contacts", click("contacts-btn"),
       "!" + by_id("contacts-pane") + ".hidden && " + by_id("contacts-list") + ".childElementCount > 0",
       click("contacts-close")},
      {"settings", "menu settings",
       dialog_shown("settings-modal", by_id("settings-tabs") + ".querySelector('.active') !== null"),
       "js main document.querySelector('#settings-modal [data-close]').click(); return 1"},
      {"outbox", "menu outbox", dialog_shown("outbox-modal", by_id("outbox-rows") + ".childElementCount > 0"),
       click("outbox-close")},
  };
  for (const View& view : views) {
    SCOPED_TRACE(view.name);
    ask(view.open);
    ASSERT_TRUE(eventually("main", view.ready, true));
    expect_drawn("main", view.name);
    ask(view.close);
    EXPECT_TRUE(eventually("main", "!(" + view.ready + ")", true));
  }

  // The About window, from the menu the shell handles itself.
  ask("menu about");
  wait_for_bridge("about");
  ASSERT_TRUE(eventually(
      "about", "document.readyState === 'complete' && " + by_id("ver") + ".textContent.startsWith('version ')", true));
  expect_drawn("about", "about");

  // Nothing a console would show as an error, in any window.
  for (const std::string& label : {std::string("main"), message_window, std::string("about")}) {
    EXPECT_EQ(page_errors(label), Value::array()) << label;
  }
}

}  // namespace
}  // namespace tovra::testing
