// The real window from the keyboard and through the accessibility bus, as a
// user with a screen reader meets it under Xvfb: GTK's key events into
// WebKitGTK's page, the lines WebKit lays out in the fonts Debian resolves
// the page's stack to, and the tree a screen reader reads over AT-SPI.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "shell_fixture.hpp"

namespace tovra::testing {
namespace {

using json::Value;

std::string by_id(const std::string& id) { return "document.getElementById('" + id + "')"; }

// A script of its own file as one probe line: lines that are only a comment
// left out, the rest joined.
std::string one_line(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string line, joined;
  while (std::getline(in, line)) {
    const std::size_t start = line.find_first_not_of(' ');
    if (start == std::string::npos || line.compare(start, 2, "//") == 0) continue;
    joined += line.substr(start) + ' ';
  }
  return joined;
}

// Rows of a list as the page builds them from the back end's envelopes: a
// sender and a subject with accents above capitals, one selected and unread.
const std::string kRows =
    "const row = (uid, name, subject, seen) => ({account_id: 'acct-ann', folder: 'INBOX', uid, subject,"
    " from: {name, address: 'anne@example.test'}, date: 1773144000, seen, flagged: false});"
    " State.state.messages = [row(1, 'Änne Müller', 'Überprüfung', false), row(2, 'Ångström', 'Bericht', true)];"
    " State.state.selectedKey = 'acct-ann/INBOX/1'; MessageList.renderMessages(); return true";

class KeyboardShell : public ShellSmoke {
 protected:
  // The main window of Ann's program, booted, with its list in place.
  void start_main() {
    config_with_ann();
    start_probe();
    wait_for_bridge("main");
    ASSERT_TRUE(handed_over_by(std::chrono::steady_clock::now() + kStartLimit)) << windows().dump();
    ASSERT_TRUE(eventually("main", by_id("theme-btn") + ".dataset.tip !== undefined", true));
    // Ann's server refuses: her list says so before the rows are put in.
    ASSERT_TRUE(eventually("main", "!document.querySelector('#msg-list .loading-row')", true));
    ASSERT_EQ(ask("js main " + kRows), true);
  }

  // Presses a key `times` times; whether the focus stayed inside `id` after each.
  bool focus_stays(const std::string& key, int times, const std::string& id) {
    for (int i = 0; i < times; ++i) {
      ask("press main " + key);
      if (ask("js main return " + by_id(id) + ".contains(document.activeElement)") != true) {
        ADD_FAILURE() << key << " number " << i + 1 << " took the focus to "
                      << ask("js main return document.activeElement.id || document.activeElement.className").dump();
        return false;
      }
    }
    return true;
  }
};

// Ctrl+, as the menu's accelerator, then the keys that reached the letter
// behind the dialog; the composer's question likewise.
TEST_F(KeyboardShell, DialogsKeepTheFocusFromGtksKeys) {
  start_main();
  ask("js main document.querySelector('#msg-list .msg.active').focus(); return 1");
  ask("key main comma");
  ASSERT_TRUE(eventually("main", "!" + by_id("settings-modal") + ".hidden", true));
  EXPECT_TRUE(eventually("main", by_id("settings-modal") + ".contains(document.activeElement)", true));
  EXPECT_TRUE(focus_stays("<Shift>Tab", 12, "settings-modal"));
  EXPECT_TRUE(focus_stays("Tab", 40, "settings-modal"));
  EXPECT_EQ(ask("js main return " + by_id("app") + ".inert"), true);
  ask("press main Escape");
  EXPECT_TRUE(eventually("main", by_id("settings-modal") + ".hidden", true));
  EXPECT_EQ(ask("js main return [document.activeElement.getAttribute('aria-label'), " + by_id("app") + ".inert]"),
            Value::array({"Änne Müller, Überprüfung, unread", false}));
  // As the user did: Shift+Tab five times and Return. Whatever the dialog's
  // control does, nothing behind it acts: the rows stay and no composer opens.
  ask("key main comma");
  ASSERT_TRUE(eventually("main", "!" + by_id("settings-modal") + ".hidden", true));
  EXPECT_TRUE(focus_stays("<Shift>Tab", 5, "settings-modal"));
  ask("press main Return");
  ask("press main Delete");
  EXPECT_EQ(ask("js main return [document.querySelectorAll('#msg-list .msg').length, " + by_id("composer") + ".hidden]"),
            Value::array({2, true}));
  ask("js main Dialogs.hideAllModals(); return 1");

  ask("key main n");
  ASSERT_TRUE(eventually("main", "!" + by_id("composer") + ".hidden", true));
  ask("js main " + by_id("body-editor") + ".focus(); return 1");
  ask("type main hello");
  ASSERT_TRUE(eventually("main", by_id("body-editor") + ".innerText", "hello"));
  ask("press main Escape");
  ASSERT_TRUE(eventually("main", "!" + by_id("confirm-modal") + ".hidden", true));
  EXPECT_EQ(ask("js main return [" + by_id("confirm-title") + ".textContent, document.activeElement.id]"),
            Value::array({"Discard this message?", "confirm-cancel"}));
  EXPECT_TRUE(focus_stays("Tab", 5, "confirm-modal"));
  ask("type main xyz");
  ask("press main Escape");
  EXPECT_TRUE(eventually("main", by_id("confirm-modal") + ".hidden", true));
  EXPECT_EQ(ask("js main return [" + by_id("body-editor") + ".innerText, document.activeElement.id, " +
                by_id("composer") + ".hidden]"),
            Value::array({"hello", "body-editor", false}));
}

// Every line the stylesheets cut with "…", in WebKit's own layout: in the
// page's stack as this machine resolves it and in Nimbus Sans, DejaVu Sans
// and Liberation Sans.
TEST_F(KeyboardShell, LinesCutWithAnEllipsisAndInputFieldsKeepTheirAccentsInWebKit) {
  start_main();
  const Value found = ask("js main " + one_line(TOVRA_LINE_ROOM_SCRIPT));
  EXPECT_EQ(found["missing"], Value::array()) << "fonts-urw-base35 and fonts-liberation are installed";
  for (const char* selector : {".msg-from", ".msg-subject", ".folder .fname"}) {
    bool checked = false;
    for (const Value& one : found["checked"]) checked = checked || one == selector;
    EXPECT_TRUE(checked) << selector;
  }
  for (const char* field : {"input#subject-input", "input#to-input", "input#search-input"}) {
    bool checked = false;
    for (const Value& one : found["fields"]) checked = checked || one == field;
    EXPECT_TRUE(checked) << field;
  }
  EXPECT_EQ(found["problems"], Value::array()) << found.dump();
}

// A session bus of the test's own, where the program's accessibility bus is
// started; the probe is told to use it.
class ReadAloud : public KeyboardShell {
 protected:
  void SetUp() override {
    KeyboardShell::SetUp();
    bus_.emplace(std::vector<std::string>{"/usr/bin/dbus-daemon", "--session", "--nofork", "--print-address=1"},
                 std::map<std::string, std::string>{}, home_.path() / "dbus.txt");
    const std::optional<std::string> address = bus_->read_line(kAnswerLimit);
    ASSERT_TRUE(address && !address->empty()) << "dbus-daemon did not start";
    address_ = *address;
    more_environment_["DBUS_SESSION_BUS_ADDRESS"] = address_;
    more_environment_["NO_AT_BRIDGE"] = "0";
  }

  // [depth, role, name, states] of every accessible of the program's windows.
  std::vector<Value> tree() {
    ChildProcess reader({"/usr/bin/python3", TOVRA_ACCESSIBLE_TREE_READER, "com.marrowtek.tovramail"},
                        {{"DBUS_SESSION_BUS_ADDRESS", address_}}, home_.path() / "reader.txt");
    std::vector<Value> nodes;
    while (std::optional<std::string> line = reader.read_line(kAnswerLimit)) nodes.push_back(json::parse_strict(*line).value());
    return nodes;
  }

  // The accessibles of the page (below its "document web") with this role.
  std::vector<Value> in_page(const std::vector<Value>& nodes, const std::string& role) {
    std::vector<Value> found;
    int page_depth = -1;
    for (const Value& node : nodes) {
      const int depth = node[0].get<int>();
      if (page_depth >= 0 && depth <= page_depth) page_depth = -1;
      if (node[1] == "document web") page_depth = depth;
      else if (page_depth >= 0 && node[1] == role) found.push_back(node);
    }
    return found;
  }

  static bool named_in_words(const Value& node) {
    const std::string name = node[2].get<std::string>();
    for (std::size_t i = 0; i + 1 < name.size(); ++i) {
      if (std::isalpha(static_cast<unsigned char>(name[i])) && std::isalnum(static_cast<unsigned char>(name[i + 1]))) return true;
    }
    return false;
  }

  static bool has(const std::vector<Value>& nodes, const std::string& name, const std::string& state = "") {
    for (const Value& node : nodes) {
      if (node[2] != name) continue;
      if (state.empty()) return true;
      for (const Value& one : node[3]) if (one == state) return true;
    }
    return false;
  }

  std::optional<ChildProcess> bus_;
  std::string address_;
};

TEST_F(ReadAloud, TheScreenReaderHearsRowsButtonsAndChoicesByName) {
  start_main();
  std::vector<Value> nodes = tree();
  ASSERT_FALSE(nodes.empty()) << "nothing on the accessibility bus";
  std::ostringstream all;
  for (const Value& node : nodes) all << node.dump() << '\n';

  const std::vector<Value> lists = in_page(nodes, "list box");
  EXPECT_TRUE(has(lists, "Messages")) << all.str();
  const std::vector<Value> rows = in_page(nodes, "list item");
  EXPECT_TRUE(has(rows, "Änne Müller, Überprüfung, unread", "selected")) << all.str();
  EXPECT_TRUE(has(rows, "Ångström, Bericht, read")) << all.str();
  for (const std::string role : {"push button", "toggle button"}) {
    for (const Value& button : in_page(nodes, role)) {
      bool showing = false;
      for (const Value& one : button[3]) showing = showing || one == "showing";
      if (showing) EXPECT_TRUE(named_in_words(button)) << button.dump();
    }
  }
  const std::vector<Value> buttons = in_page(nodes, "push button");
  EXPECT_TRUE(has(buttons, "Get new mail")) << all.str();
  EXPECT_TRUE(has(buttons, "Search")) << all.str();

  // With the settings in front, the page behind is gone from what is read
  // and the chosen tab is said.
  ask("key main comma");
  ASSERT_TRUE(eventually("main", "!" + by_id("settings-modal") + ".hidden", true));
  nodes = tree();
  EXPECT_TRUE(has(in_page(nodes, "page tab"), "Reading", "selected"));
  EXPECT_FALSE(has(in_page(nodes, "push button"), "Get new mail"));
  EXPECT_TRUE(in_page(nodes, "list item").empty());
}

}  // namespace
}  // namespace tovra::testing
