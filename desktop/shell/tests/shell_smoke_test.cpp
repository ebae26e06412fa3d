// The real desktop program under Xvfb: the test probe (the program with a
// control line) and tovra_email itself, on a display each test suite starts.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <thread>

#include "peers/smtp_capture.hpp"
#include "shell_fixture.hpp"

namespace tovra::testing {
namespace {

using namespace std::chrono_literals;
using json::Value;

TEST_F(ShellSmoke, SplashGivesWayOnFrontendReadyAndThePagesTalkToTheProgram) {
  // The splash stays until the page hands over, however slowly a busy
  // machine draws it (the fallback has a test of its own).
  start_probe_with({"--splash-wait", "600", "--main-page", "about.html"});
  Value start = windows();
  ASSERT_TRUE(start.contains("splashscreen") && start.contains("main")) << start.dump();
  EXPECT_EQ(start["splashscreen"]["visible"], true);
  EXPECT_EQ(start["splashscreen"]["width"], 440);
  EXPECT_EQ(start["splashscreen"]["height"], 300);
  EXPECT_EQ(start["splashscreen"]["decorated"], false);
  EXPECT_EQ(start["splashscreen"]["keep_above"], true);
  EXPECT_EQ(start["main"]["visible"], false);

  // The splash as drawn: the mark, the name and the bar, not a blank window.
  wait_for_bridge("splashscreen");
  ASSERT_TRUE(eventually("splashscreen", "document.readyState === 'complete' && document.images[0].complete", true));
  Value colours = ask("shot splashscreen " + (home_.path() / "splash.png").string());
  EXPECT_GT(colours.get<int>(), 20) << "the splash screenshot is (nearly) blank";

  wait_for_bridge("main");
  EXPECT_EQ(web_processes(), 2) << "the splash and the main window each have a page";
  EXPECT_EQ(invoke("main", "frontend_ready"), Value::parse(R"(["ok", null])"));
  EXPECT_TRUE(handed_over_by(std::chrono::steady_clock::now() + kAnswerLimit)) << windows().dump();
  // The splash's page went with its window, and its web process with it.
  for (auto deadline = std::chrono::steady_clock::now() + kAnswerLimit;
       web_processes() > 1 && std::chrono::steady_clock::now() < deadline;) {
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(web_processes(), 1);

  // Errors come back as the sentence the page rejects with.
  EXPECT_EQ(invoke("main", "no_such_command"), Value::parse(R"(["error", "Command no_such_command not found"])"));
  Value refused = invoke("main", "open_external", "{url: 'file:///etc/passwd'}");
  EXPECT_EQ(refused[0], "error");
  EXPECT_TRUE(refused[1].is_string() && !refused[1].get<std::string>().empty()) << refused.dump();

  // A call with another key is never answered, and says so once on stderr.
  std::size_t lines_before = stderr_lines().size();
  Value silent = ask(
      "js main return await Promise.race([window.webkit.messageHandlers.tovra.postMessage(JSON.stringify("
      "{key: 'AAAAAAAAAAAAAAAAAAAA', cmd: 'frontend_ready', args: {}})).then(() => 'answered', () => 'rejected'),"
      " new Promise(r => setTimeout(() => r('silent'), 1500))])");
  EXPECT_EQ(silent, "silent");
  std::vector<std::string> lines = stderr_lines();
  std::vector<std::string> refusals;
  for (std::size_t i = lines_before; i < lines.size(); ++i) {
    if (lines[i].find("invoke key") != std::string::npos) refusals.push_back(lines[i]);
  }
  ASSERT_EQ(refusals.size(), 1u);
  EXPECT_EQ(refusals[0].find("AAAAAAAAAAAAAAAAAAAA"), std::string::npos);

  // Ctrl+N in the main window reaches its page as the menu event "compose".
  EXPECT_EQ(ask("js main window.__seen = []; await window.__TOVRA__.event.listen('menu', e => window.__seen.push(e.payload)); return 1"), 1);
  EXPECT_EQ(ask("key main n"), Value());
  EXPECT_TRUE(eventually("main", "window.__seen", Value::parse(R"(["compose"])")));

  // About, asked for three times, is one window.
  for (int i = 0; i < 3; ++i) ask("menu about");
  Value now = windows();
  ASSERT_TRUE(now.contains("about"));
  EXPECT_EQ(now.size(), 2u) << now.dump();
}

TEST_F(ShellSmoke, ServesOnlyEmbeddedPagesAndEnforcesTheirScriptDigests) {
  start_probe();
  wait_for_bridge("main");
  // The main page has loaded (so the next load does not cancel it) and
  // handed over: the splash is gone.
  ASSERT_TRUE(eventually("main", "document.readyState === 'complete'", true));
  ASSERT_TRUE(handed_over_by(std::chrono::steady_clock::now() + kAnswerLimit)) << windows().dump();
  EXPECT_EQ(ask("load main tovra://app/no-such-page.html"), 404);
  EXPECT_EQ(ask("load main tovra://app/about.html"), 200);
  // Navigation away from the app scheme is refused; the page stays.
  EXPECT_EQ(ask("js main location.href = 'https://example.invalid/'; await new Promise(r => setTimeout(r, 500));"
                " return location.href"),
            "tovra://app/about.html");
  EXPECT_EQ(ask("js main window.open('tovra://app/about.html'); await new Promise(r => setTimeout(r, 300)); return 1"), 1);
  EXPECT_EQ(windows().size(), 1u);

  // The build's own scripts run (build-info.js filled in the version line) ...
  EXPECT_TRUE(eventually("main", "typeof window.__BUILD__", "object"));
  // ... a script whose digest is not the build's does not.
  EXPECT_EQ(ask("js main let seen = false;"
                " document.addEventListener('securitypolicyviolation', () => { seen = true; });"
                " const s = document.createElement('script'); s.textContent = 'window.__tampered = 1';"
                " document.body.appendChild(s); await new Promise(r => setTimeout(r, 300));"
                " return [typeof window.__tampered, seen]"),
            Value::parse(R"(["undefined", true])"));
}

// The windows the pages open at run time: real GTK windows with their page
// addresses, sizes and titles, each with the bridge under its own label.
TEST_F(ShellSmoke, ComposerAndMessageWindowsOpenOnceWithTheirPagesAndSizes) {
  start_probe();
  wait_for_bridge("main");
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(invoke("main", "open_composer", "{spec: {label: 'compose-7', title: 'New message'}}"),
              Value::parse(R"(["ok", null])"));
    EXPECT_EQ(invoke("main", "open_message_window", "{accountId: 'acct_1', folder: 'Archive/2024 Q1', uid: 42, title: ' '}"),
              Value::parse(R"(["ok", null])"));
  }
  wait_for_bridge("compose-7");
  wait_for_bridge("msg-acct1-42");
  EXPECT_EQ(ask("js msg-acct1-42 return window.__TOVRA__.window.label"), "msg-acct1-42");
  EXPECT_EQ(ask("js msg-acct1-42 return new URLSearchParams(location.search).get('folder')"), "Archive/2024 Q1");

  Value now = windows();
  std::vector<std::string> opened;
  for (const auto& [label, window] : now.items()) {
    if (label != "main" && label != "splashscreen") opened.push_back(label);
  }
  EXPECT_EQ(opened, (std::vector<std::string>{"compose-7", "msg-acct1-42"})) << now.dump();  // one of each
  Value composer = now["compose-7"];
  EXPECT_EQ(composer["uri"], "tovra://app/index.html?window=compose-7");
  EXPECT_EQ(composer["title"], "New message");
  EXPECT_EQ(composer["visible"], true);
  EXPECT_EQ(std::vector<int>({composer["width"], composer["height"], composer["min_width"], composer["min_height"]}),
            std::vector<int>({760, 680, 520, 420}));
  Value message = now["msg-acct1-42"];
  EXPECT_EQ(message["uri"], "tovra://app/index.html?view=message&account=acct_1&folder=Archive%2F2024%20Q1&uid=42");
  EXPECT_EQ(message["title"], "Message");
  EXPECT_EQ(message["visible"], true);
  EXPECT_EQ(std::vector<int>({message["width"], message["height"], message["min_width"], message["min_height"]}),
            std::vector<int>({820, 720, 480, 360}));

  // Pages are served by their path: the query and fragment are the page's.
  // The composer's own page has loaded first, so the next load does not
  // cancel it.
  ASSERT_TRUE(eventually("compose-7", "document.readyState === 'complete'", true));
  EXPECT_EQ(ask("load compose-7 tovra://app/about.html?window=compose-7#top"), 200);
  EXPECT_EQ(ask("load compose-7 tovra://app/no-such-page.html?window=about.html"), 404);
}

TEST_F(ShellSmoke, TheMainPageBootsAndHandsOverByItself) {
  start_probe();
  ASSERT_TRUE(handed_over_by(std::chrono::steady_clock::now() + kStartLimit)) << windows().dump();
  // Booted under the program's policy: the theme applied, the build's
  // information read, the skeleton drawn.
  const Value booted = Value::array(
      {"Tovra Email", "light", "object", "layout-right", "Switch to the dark theme (now following the system)"});
  // A loaded machine may hand over on the splash's timer before the page
  // has finished booting: wait for the boot itself.
  ASSERT_TRUE(eventually("main", "document.getElementById('theme-btn').dataset.tip !== undefined", true));
  EXPECT_EQ(ask("js main return [document.title, document.documentElement.dataset.theme, typeof window.__BUILD__,"
                " document.getElementById('app').className, document.getElementById('theme-btn').dataset.tip]"),
            booted);
  // Drawn, not blank.
  Value colours = ask("shot main " + (home_.path() / "main.png").string());
  EXPECT_GT(colours.get<int>(), 20) << "the main window's screenshot is (nearly) blank";
}

// A page expression that selects the first occurrence of a text in the
// composer's editor.
std::string select_in_editor(const std::string& text) {
  return "const w = document.createTreeWalker(document.getElementById('body-editor'), NodeFilter.SHOW_TEXT);"
         " for (let n = w.nextNode(); n; n = w.nextNode()) { const at = n.data.indexOf('" + text + "');"
         " if (at < 0) continue; const r = document.createRange(); r.setStart(n, at); r.setEnd(n, at + " +
         std::to_string(text.size()) + "); getSelection().removeAllRanges(); getSelection().addRange(r); return true; }"
         " return false";
}

// Soft line breaks and encoded equals signs of quoted-printable undone.
std::string unfolded(std::string data) {
  for (std::size_t at; (at = data.find("=\r\n")) != std::string::npos;) data.erase(at, 3);
  for (std::size_t at; (at = data.find("=3D")) != std::string::npos;) data.replace(at, 3, "=");
  return data;
}

// Editing commands differ between engines: the composer in WebKitGTK itself,
// typed into, made bold by its key, given a link through the link editor and
// sent with Ctrl+Enter to the SMTP capture server.
TEST_F(ShellSmoke, TheComposerTypesFormatsLinksAndSendsInWebKit) {
  peers::SmtpCapture::Options options;
  options.users = {{"ann@example.test", "annpw"}};
  peers::SmtpCapture smtp(options);
  more_environment_["SSL_CERT_FILE"] = smtp.ca_file().string();
  start_probe();
  wait_for_bridge("main");
  ASSERT_TRUE(handed_over_by(std::chrono::steady_clock::now() + kStartLimit)) << windows().dump();
  ASSERT_TRUE(eventually("main", "document.getElementById('theme-btn').dataset.tip !== undefined", true));
  const std::string port = std::to_string(smtp.plain_port());
  Value saved = invoke("main", "save_account",
                       "{account: {id: '', name: 'Ann', email: 'ann@example.test', incoming: {kind: 'imap',"
                       " host: 'localhost', port: 9, security: 'starttls', username: 'ann@example.test'},"
                       " outgoing: {host: 'localhost', port: " + port + ", security: 'starttls',"
                       " username: 'ann@example.test'}}, password: 'annpw'}");
  ASSERT_EQ(saved[0], "ok") << saved.dump();

  ask("js main await Sidebar.loadAccounts(); document.getElementById('compose-btn').click(); return 1");
  ASSERT_TRUE(eventually("main", "!document.getElementById('composer').hidden", true));
  ask("js main document.getElementById('to-input').value = 'bob@example.test';"
      " document.getElementById('subject-input').value = 'Formats';"
      " document.getElementById('body-editor').focus(); return 1");
  ask("type main hello world");
  ASSERT_TRUE(eventually("main", "document.getElementById('body-editor').innerText", "hello world"));

  ASSERT_EQ(ask("js main " + select_in_editor("world")), true);
  ask("key main b");
  EXPECT_TRUE(eventually("main", "document.getElementById('body-editor').innerHTML", "hello <b>world</b>"));

  ASSERT_EQ(ask("js main " + select_in_editor("hello")), true);
  ask("key main k");
  ASSERT_TRUE(eventually("main", "!document.getElementById('link-modal').hidden", true));
  EXPECT_EQ(ask("js main return document.getElementById('link-text').value"), "hello");
  ask("js main document.getElementById('link-url').value = 'example.com';"
      " document.getElementById('link-apply').click(); return 1");
  EXPECT_TRUE(eventually("main", "document.getElementById('body-editor').querySelector('a')?.outerHTML",
                         "<a href=\"https://example.com\">hello</a>"));

  ask("key main Return");
  auto deadline = std::chrono::steady_clock::now() + kAnswerLimit;
  while (smtp.messages().empty() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(100ms);
  std::vector<peers::CapturedMessage> sent = smtp.messages();
  ASSERT_EQ(sent.size(), 1u) << smtp.log();
  EXPECT_EQ(sent[0].rcpt_to, std::vector<std::string>{"bob@example.test"});
  const std::string data = unfolded(sent[0].data);
  EXPECT_NE(data.find("<a href=\"https://example.com\">hello</a>"), std::string::npos) << data;
  EXPECT_NE(data.find("<b>world</b>"), std::string::npos) << data;
  EXPECT_TRUE(eventually("main", "document.getElementById('composer').hidden", true));
}

// tovra_email mailto:… as a desktop runs it for a mail link in another
// program: the main window comes up with its composer filled from the link,
// every field plain text, and no other window opens.
TEST_F(ShellSmoke, AMailtoLinkOpensTheMainWindowsComposerWithItsFields) {
  // A composer needs an account: saved in a run of its own first.
  start_probe();
  wait_for_bridge("main");
  Value saved = invoke("main", "save_account",
                       "{account: {id: '', name: 'Ann', email: 'ann@example.test', incoming: {kind: 'imap',"
                       " host: 'localhost', port: 9, security: 'starttls', username: 'ann@example.test'},"
                       " outgoing: {host: 'localhost', port: 9, security: 'starttls', username: 'ann@example.test'}},"
                       " password: 'annpw'}");
  ASSERT_EQ(saved[0], "ok") << saved.dump();
  probe_.reset();

  start_probe_with({"mailto:bob@example.com,Cy%20Cole%20%3Ccy@example.com%3E?cc=dee@example.com"
                    "&subject=Hallo%20Caf%C3%A9%0D%0ABcc:%20eve@example.com&body=Test%0D%0Azwei+drei%0D%0A"
                    "%3Cimg%20src=x%20onerror=%22window.__ran=1%22%3E"});
  ASSERT_TRUE(handed_over_by(std::chrono::steady_clock::now() + kStartLimit)) << windows().dump();
  ASSERT_TRUE(eventually("main", "!document.getElementById('composer').hidden", true))
      << ask("js main return window.__probeErrors").dump();
  EXPECT_EQ(ask("js main return [document.getElementById('composer-title').textContent,"
                " ...['to-input', 'cc-input', 'bcc-input', 'subject-input'].map(id => document.getElementById(id).value),"
                " document.getElementById('body-editor').innerText,"
                " document.getElementById('body-editor').querySelectorAll('img').length, window.__ran ?? null]"),
            Value::parse(R"(["New Message", "bob@example.com, Cy Cole <cy@example.com>", "dee@example.com", "",
                             "Hallo Café  Bcc: eve@example.com", "Test\nzwei+drei\n<img src=x onerror=\"window.__ran=1\">",
                             0, null])"));
  const Value now = windows();
  EXPECT_EQ(now.size(), 1u) << now.dump();  // the main window alone: no second window for the link
  EXPECT_EQ(now["main"]["title"], "Tovra Email");
  EXPECT_EQ(now["main"]["visible"], true);
  EXPECT_EQ(ask("js main return window.__probeErrors"), Value::array());
}

// What tovra_email says before it opens any window, in a sentence of its own.
TEST_F(ShellSmoke, WithoutADisplayOrWithABrokenLinkTheProgramSaysSoAndEnds) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string first_line;
  };
  const std::vector<Case> cases = {
      {{}, 1, "tovra_email needs a graphical session: DISPLAY or WAYLAND_DISPLAY is not set."},
      {{"mailto:bob@example.com?subject=Hallo"}, 1,
       "tovra_email needs a graphical session: DISPLAY or WAYLAND_DISPLAY is not set."},
      // The link is read first: a broken one is a usage error, display or not.
      {{"mailto:bob%0A@example.com"}, 2, "tovra_email: The mailto: link has a control character in an address."},
  };
  std::map<std::string, std::string> no_display = environment();
  no_display["DISPLAY"] = "";
  no_display["WAYLAND_DISPLAY"] = "";
  for (const Case& c : cases) {
    std::vector<std::string> argv = {TOVRA_EMAIL_PATH};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    ChildProcess program(argv, no_display, stderr_file());
    ASSERT_TRUE(program.started());
    std::optional<int> status = program.wait(kStartLimit);
    ASSERT_TRUE(status.has_value()) << "the program kept running";
    EXPECT_EQ(*status, c.status) << c.first_line;
    const std::vector<std::string> lines = stderr_lines();
    EXPECT_EQ(lines.empty() ? "" : lines.front(), c.first_line) << read_file(stderr_file());
    if (c.status == 1) {
      EXPECT_EQ(lines.size(), 1u) << read_file(stderr_file());
    }
  }
}

TEST_F(ShellSmoke, MainWindowIsShownSixSecondsAfterStartWithoutFrontendReady) {
  auto started = std::chrono::steady_clock::now();
  start_probe("about.html");
  const bool shown = handed_over_by(started + kStartLimit);
  auto waited = std::chrono::steady_clock::now() - started;
  EXPECT_TRUE(shown);
  EXPECT_GE(waited, 6s);
}

// The folder holds the accounts and the mail: private under the usual umask
// too, as tovramail makes it.
TEST_F(ShellSmoke, TheConfigurationFolderIsPrivateUnderTheUsualUmask) {
  const std::filesystem::path config_home = home_.path() / "config";
  const std::filesystem::path config = config_home / "com.marrowtek.tovramail";
  const mode_t old_mask = ::umask(022);
  ChildProcess program({TOVRA_EMAIL_PATH}, environment(), stderr_file());
  ::umask(old_mask);
  ASSERT_TRUE(program.started());
  const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
  while (!std::filesystem::exists(config / "mail-cache.db") && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_TRUE(std::filesystem::exists(config / "mail-cache.db")) << read_file(stderr_file());
  for (const std::filesystem::path& folder : {config_home, config}) {
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0) << folder;
    EXPECT_EQ(st.st_mode & 0777, 0700u) << folder;
  }
}

TEST_F(ShellSmoke, CacheThatCannotBeOpenedEndsTheProgram) {
  // A folder where the cache file should be: the database cannot open it.
  std::filesystem::create_directories(home_.path() / "config" / "com.marrowtek.tovramail" / "mail-cache.db");
  ChildProcess program({TOVRA_EMAIL_PATH}, environment(), stderr_file());
  ASSERT_TRUE(program.started());
  std::optional<int> status = program.wait(kStartLimit);
  ASSERT_TRUE(status.has_value()) << "the program kept running";
  EXPECT_NE(*status, 0);
  std::vector<std::string> lines = stderr_lines();
  bool reported = false;
  for (const std::string& line : lines) reported = reported || line.starts_with("Failed to setup app: ");
  EXPECT_TRUE(reported) << read_file(stderr_file());
}

}  // namespace
}  // namespace tovra::testing
