// The program as the desktop meets it, under Xvfb: its windows carry the
// desktop entry's class and an icon, the toolkit's chrome follows the theme
// setting, and WebKit draws every character the pages can show.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "common/utf8.hpp"
#include "dist_files.hpp"
#include "glyphs/shown_characters.hpp"
#include "shell_fixture.hpp"

namespace tovra::testing {
namespace {

using json::Value;

const std::string kAppId = "com.marrowtek.tovramail";

// What xprop says of one property of an X window, formatted as `format`
// (xprop's -f) so the answer is one short line.
std::string window_property(const std::string& display, std::uint64_t xid, const std::string& property,
                            const std::vector<std::string>& format = {}) {
  std::vector<std::string> argv = {"/usr/bin/xprop", "-display", display, "-id", std::to_string(xid), "-notype"};
  if (!format.empty()) {
    argv.insert(argv.end(), {"-f", property});
    argv.insert(argv.end(), format.begin(), format.end());
  }
  argv.push_back(property);
  TempDir scratch;
  ChildProcess xprop(argv, {}, scratch.path() / "xprop.err");
  std::optional<std::string> line = xprop.read_line(kAnswerLimit);
  xprop.wait(kAnswerLimit);
  return line.value_or("(no answer: " + read_file(scratch.path() / "xprop.err") + ")");
}

// The value of a key of the desktop entry as the source tree has it.
std::string desktop_entry_value(const std::string& key) {
  std::ifstream entry(TOVRA_DESKTOP_ENTRY);
  for (std::string line; std::getline(entry, line);) {
    if (line.starts_with(key + "=")) return line.substr(key.size() + 1);
  }
  return "(no " + key + ")";
}

TEST_F(ShellSmoke, WindowsCarryTheDesktopEntrysClassAndAnIcon) {
  const std::string entry_class = desktop_entry_value("StartupWMClass");
  EXPECT_EQ(entry_class, kAppId);
  EXPECT_EQ(desktop_entry_value("Icon"), kAppId);

  // Instance and class both the desktop entry's id, as StartupWMClass says,
  // and an icon at a size a dock can use: this build is not installed, so it
  // is the embedded mark.
  auto expect_identity = [&](const std::string& label) {
    SCOPED_TRACE(label);
    const std::uint64_t xid = windows()[label]["xid"].get<std::uint64_t>();
    ASSERT_NE(xid, 0u);
    EXPECT_EQ(window_property(display_->name(), xid, "WM_CLASS"),
              "WM_CLASS = \"" + entry_class + "\", \"" + entry_class + "\"");
    const std::string icon = window_property(display_->name(), xid, "_NET_WM_ICON", {"32c", " = $0 x $1\\n"});
    std::smatch size;
    ASSERT_TRUE(std::regex_match(icon, size, std::regex(R"(_NET_WM_ICON = (\d+) x (\d+))"))) << icon;
    EXPECT_EQ(size[1], size[2]);
    EXPECT_GE(std::stoi(size[1]), 16);
  };
  // A main page that never hands over keeps the splash up for a while.
  start_probe("about.html");
  expect_identity("splashscreen");
  ASSERT_TRUE(handed_over_by(std::chrono::steady_clock::now() + kStartLimit)) << windows().dump();
  expect_identity("main");
  ASSERT_EQ(invoke("main", "open_composer", "{spec: {label: 'compose-1', title: 'New message'}}")[0], "ok");
  wait_for_bridge("compose-1");
  expect_identity("compose-1");
}

// The menu bar's mean colour is dark (every channel low) or light.
bool dark_colour(const Value& rgb) {
  return rgb.is_array() && rgb[0].get<int>() < 100 && rgb[1].get<int>() < 100 && rgb[2].get<int>() < 100;
}
bool light_colour(const Value& rgb) {
  return rgb.is_array() && rgb[0].get<int>() > 180 && rgb[1].get<int>() > 180 && rgb[2].get<int>() > 180;
}

TEST_F(ShellSmoke, TheMenuBarAndThePagesBackgroundFollowTheThemeSetting) {
  // The menu bar as GTK draws it, and the main page's background (--bg) that
  // a window shows before its page has drawn.
  auto expect_chrome = [&](const std::string& shot, bool dark) {
    Value chrome = ask("chrome main " + (home_.path() / shot).string());
    EXPECT_EQ(chrome["prefer_dark"], dark) << shot;
    EXPECT_TRUE(dark ? dark_colour(chrome["menu_bar"]) : light_colour(chrome["menu_bar"]))
        << shot << ": " << chrome.dump();
    EXPECT_EQ(windows()["main"]["background"], dark ? "#0b1220" : "#f7fbff") << shot;
  };
  // The theme saved as the page saves it; the chrome follows at once.
  auto set_theme = [&](const std::string& theme) {
    EXPECT_EQ(ask("js main const s = await window.__TOVRA__.core.invoke('get_settings', {}); s.theme = '" + theme +
                  "'; await window.__TOVRA__.core.invoke('set_settings', {settings: s}); return 1"),
              1);
    ASSERT_TRUE(eventually("main", "document.documentElement.dataset.theme", theme == "dark" ? "dark" : "light"));
    auto deadline = std::chrono::steady_clock::now() + kAnswerLimit;
    while (ask("chrome main /dev/null")["prefer_dark"] != (theme == "dark") &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(100ms);
    }
  };

  // Xvfb's GTK has the light Adwaita, which the default "system" follows.
  start_probe();
  ASSERT_TRUE(handed_over_by(std::chrono::steady_clock::now() + kStartLimit)) << windows().dump();
  ASSERT_TRUE(eventually("main", "document.documentElement.dataset.theme", "light"));
  expect_chrome("system.png", false);
  set_theme("dark");
  expect_chrome("dark.png", true);
  // A message window opened now is dark before its page draws.
  ASSERT_EQ(invoke("main", "open_message_window", "{accountId: 'a', folder: 'INBOX', uid: 1, title: ' '}")[0], "ok");
  wait_for_bridge("msg-a-1");
  EXPECT_EQ(windows()["msg-a-1"]["background"], "#0b1220");

  // Started again with the dark theme saved: dark from the start; the splash
  // keeps its own light page.
  probe_.reset();
  start_probe();
  EXPECT_EQ(windows()["splashscreen"]["background"], "#ffffff");
  ASSERT_TRUE(handed_over_by(std::chrono::steady_clock::now() + kStartLimit)) << windows().dump();
  ASSERT_TRUE(eventually("main", "document.documentElement.dataset.theme", "dark"));
  expect_chrome("dark-start.png", true);
  set_theme("light");
  expect_chrome("light.png", false);
  set_theme("system");
  expect_chrome("system-again.png", false);
}

// WebKit draws each character that the pages can show with a real glyph: its
// drawing on a canvas in the page's font is neither empty nor the box drawn
// for a character that no font holds.
TEST_F(ShellSmoke, WebKitDrawsEveryCharacterThePagesShow) {
  Value characters = Value::array();
  std::set<char32_t> all;
  for (const auto& [path, bytes] : desktop::testing::dist_files()) {
    all.merge(desktop::testing::shown_characters(bytes, desktop::testing::page_file_kind(path)));
  }
  for (char32_t c : all) {
    if (is_unicode_white_space(c)) continue;  // drawn as nothing, rightly
    std::string text;
    append_utf8(text, c);
    characters.push_back(text);
  }
  ASSERT_FALSE(characters.empty());
  start_probe();
  ASSERT_TRUE(handed_over_by(std::chrono::steady_clock::now() + kStartLimit)) << windows().dump();
  ASSERT_TRUE(eventually("main", "document.readyState", "complete"));
  const Value boxes = ask(
      "js main const font = getComputedStyle(document.body).fontFamily;"
      " const draw = (text) => { const canvas = document.createElement('canvas'); canvas.width = 64; canvas.height = 48;"
      " const g = canvas.getContext('2d'); g.font = '32px ' + font; g.textBaseline = 'top'; g.fillStyle = '#000';"
      " g.fillText(text, 8, 4); return Array.from(g.getImageData(0, 0, 64, 48).data); };"
      " const missing = draw('\\u{10FFFD}');"
      " const same = (a, b) => a.every((v, i) => v === b[i]);"
      " const empty = (a) => a.every((v, i) => i % 4 !== 3 || v === 0);"
      " return " + json::compact(characters) + ".filter(c => { const d = draw(c); return empty(d) || same(d, missing); })"
      ".map(c => 'U+' + c.codePointAt(0).toString(16).toUpperCase() + ' ' + c)");
  EXPECT_EQ(boxes, Value::array()) << "drawn as boxes or not at all";
}

}  // namespace
}  // namespace tovra::testing
