#pragma once
// The real desktop program under Xvfb for the tests of desktop/shell/tests:
// one display for each test suite, the test probe (the program with a control
// line) in a home folder of each test's own, and helpers that ask the probe
// and wait on the pages.

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "child_process.hpp"
#include "common/json.hpp"
#include "support/temp_dir.hpp"

namespace tovra::testing {

using namespace std::chrono_literals;

// Page loads under the sanitizers on a busy machine take seconds.
constexpr auto kStartLimit = 60s;
constexpr auto kAnswerLimit = 30s;

class ShellSmoke : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    signal(SIGPIPE, SIG_IGN);  // a probe that died is reported by the checks
    logs_ = new TempDir();
    display_ = new VirtualDisplay(logs_->path() / "xvfb.log");
  }
  static void TearDownTestSuite() {
    delete display_;
    delete logs_;
  }

  void SetUp() override { ASSERT_FALSE(display_->name().empty()) << "Xvfb did not start"; }

  std::map<std::string, std::string> environment() const {
    std::map<std::string, std::string> variables = more_environment_;
    variables.merge(std::map<std::string, std::string>{{"DISPLAY", display_->name()},
            {"XDG_CONFIG_HOME", (home_.path() / "config").string()},
            {"XDG_DATA_HOME", (home_.path() / "data").string()},
            {"HOME", home_.path().string()},
            {"GDK_BACKEND", "x11"},
            {"NO_AT_BRIDGE", "1"},
            // The toolkit's own allocations at exit are not ours to judge.
            {"ASAN_OPTIONS", "detect_leaks=0"},
            // Tests run as root in containers, where WebKit's process sandbox
            // cannot set itself up; the program itself never sets this.
            {"WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1"}});
    return variables;
  }

  std::filesystem::path stderr_file() const { return home_.path() / "stderr.txt"; }

  // The program's configuration folder holding one account, Ann's
  // ("acct-ann"), before the program starts. Its servers refuse at once:
  // nothing the page asks waits for them.
  std::filesystem::path config_with_ann() const {
    const std::filesystem::path config = home_.path() / "config" / "com.marrowtek.tovramail";
    std::filesystem::create_directories(config);
    std::ofstream(config / "accounts.json")
        << R"({"version":1,"settings":{},"accounts":[{"id":"acct-ann","name":"Ann","email":"ann@example.test",)"
           R"("incoming":{"host":"127.0.0.1","port":9},"outgoing":{"host":"127.0.0.1","port":9},"enc":""}]})";
    return config;
  }

  // main_page: another embedded page for the main window, one that never
  // hands over by itself; empty for the real main page.
  void start_probe(const std::string& main_page = "") {
    start_probe_with(main_page.empty() ? std::vector<std::string>{} : std::vector<std::string>{"--main-page", main_page});
  }

  // The probe with these arguments (a mailto: link, as tovra_email takes it).
  void start_probe_with(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {TOVRA_PROBE_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    probe_.emplace(argv, environment(), stderr_file());
    ASSERT_TRUE(probe_->started());
    std::optional<std::string> ready = probe_->read_line(kStartLimit);
    ASSERT_EQ(ready.value_or("(nothing)"), "ready");
  }

  // One probe command and its answer: the value, or a failure with its text.
  json::Value ask(const std::string& command) {
    probe_->write_line(command);
    std::optional<std::string> line = probe_->read_line(kAnswerLimit);
    if (!line) {
      ADD_FAILURE() << "no answer to: " << command;
      return json::Value();
    }
    if (!line->starts_with("ok ")) {
      ADD_FAILURE() << command << " → " << *line;
      return json::Value();
    }
    return json::parse_strict(line->substr(3)).value();
  }

  json::Value windows() {
    json::Value by_label = json::Value::object();
    for (const json::Value& window : ask("windows")) by_label[window["label"].get<std::string>()] = window;
    return by_label;
  }

  // Waits until the window's page has its bridge.
  void wait_for_bridge(const std::string& label) {
    auto deadline = std::chrono::steady_clock::now() + kStartLimit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (ask("js " + label + " return typeof window.__TOVRA__") == "object") return;
      std::this_thread::sleep_for(200ms);
    }
    FAIL() << "the bridge never appeared in " << label;
  }

  // Repeats a page expression until it gives `expected`.
  bool eventually(const std::string& label, const std::string& expression, const json::Value& expected) {
    auto deadline = std::chrono::steady_clock::now() + kAnswerLimit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (ask("js " + label + " return " + expression) == expected) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }

  // A script in a page that may be stuck or gone: its value, or nothing when
  // the page failed it (ended while it ran, not loaded yet).
  std::optional<json::Value> try_js(const std::string& label, const std::string& body) {
    probe_->write_line("js " + label + " " + body);
    std::optional<std::string> line = probe_->read_line(kAnswerLimit);
    if (!line) ADD_FAILURE() << "no answer, not even a failure, to: " << body;
    if (!line || !line->starts_with("ok ")) return std::nullopt;
    return json::parse_strict(line->substr(3)).value();
  }

  // Asks until the page's script gives `expected`, failures and all.
  bool shows_by(const std::string& label, const std::string& body, const json::Value& expected,
                std::chrono::steady_clock::time_point deadline) {
    for (; std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(200ms)) {
      if (try_js(label, body) == expected) return true;
    }
    return false;
  }

  bool main_shown_and_splash_gone() {
    json::Value now = windows();
    return !now.contains("splashscreen") && now.contains("main") && now["main"]["visible"] == true;
  }

  // Waits for the hand-over until the deadline; whether it came.
  bool handed_over_by(std::chrono::steady_clock::time_point deadline) {
    while (!main_shown_and_splash_gone() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(100ms);
    return main_shown_and_splash_gone();
  }

  // A call through the bridge, settled as ["ok", value] or ["error", sentence].
  json::Value invoke(const std::string& label, const std::string& command, const std::string& args = "{}") {
    return ask("js " + label + " return await window.__TOVRA__.core.invoke('" + command + "', " + args +
               ").then(v => ['ok', v === undefined ? null : v], e => ['error', e])");
  }

  // WebKit's web processes of the probe that still run.
  int web_processes() const {
    int count = 0;
    for (const Descendant& process : descendants(probe_->pid())) {
      if (process.name == "WebKitWebProces" && process.state != 'Z') ++count;
    }
    return count;
  }

  // An IMAP account "Work" of a Dovecot user (STARTTLS on localhost), typed
  // into the editor that the sidebar's "+" opens ...
  void fill_account_editor(const std::string& address, const std::string& password, unsigned short port) {
    ASSERT_EQ(ask("js main document.getElementById('add-account-btn').click(); return 1"), 1);
    ASSERT_TRUE(eventually("main", "!document.getElementById('account-modal').hidden", true));
    ASSERT_EQ(ask("js main document.querySelector('#acct-kinds [data-kind=imap]').click();"
                  " const set = (id, value) => { const field = document.getElementById(id); field.value = value;"
                  " field.dispatchEvent(new Event('input', {bubbles: true}));"
                  " field.dispatchEvent(new Event('change', {bubbles: true})); };"
                  " set('acct-email', '" + address + "'); set('acct-name', 'Work'); set('acct-password', '" + password +
                  "'); set('acct-imap-host', 'localhost'); set('acct-imap-port', '" + std::to_string(port) +
                  "'); set('acct-imap-sec', 'starttls'); set('acct-smtp-host', 'localhost'); return 1"),
              1);
  }

  // ... and saved with its Save button.
  void save_account_editor() {
    ASSERT_EQ(ask("js main document.getElementById('acct-save').click(); return 1"), 1);
    ASSERT_TRUE(eventually("main", "document.getElementById('account-modal').hidden", true))
        << ask("js main return document.getElementById('acct-status').textContent");
  }

  std::vector<std::string> stderr_lines() const {
    std::vector<std::string> lines;
    std::ifstream in(stderr_file());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  int lines_starting(const std::string& start) const {
    const std::vector<std::string> lines = stderr_lines();
    return static_cast<int>(std::count_if(lines.begin(), lines.end(),
                                          [&start](const std::string& line) { return line.starts_with(start); }));
  }

  // What the program wrote to standard error, for a failure's message.
  std::string said() const {
    std::string all;
    for (const std::string& line : stderr_lines()) all += "\n  " + line;
    return all;
  }

  static inline TempDir* logs_ = nullptr;
  static inline VirtualDisplay* display_ = nullptr;
  TempDir home_;
  std::map<std::string, std::string> more_environment_;
  std::optional<ChildProcess> probe_;
};

}  // namespace tovra::testing
