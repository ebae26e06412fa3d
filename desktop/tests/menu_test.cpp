// The application menu as data: its submenus, ids, accelerators and check
// marks from the settings, and what a click on each item does.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "desktop_fixture.hpp"
#include "menu_model.hpp"
#include "store/account_store.hpp"

namespace tovra::desktop::test {
namespace {

// Visits depth first, each item before its children, so the ids a visitor collects come out in
// menu order. Submenus are visited too, which is why visitors filter on kind.
void walk(const std::vector<MenuItem>& items, const std::function<void(const MenuItem&)>& visit) {
  for (const MenuItem& item : items) {
    visit(item);
    walk(item.children, visit);
  }
}

// Keeps the unchecked marks as well, so a test can tell an item that is off from one that is
// absent: at() throws for an id that was never visited. The map sorts by id, not by menu position.
std::map<std::string, bool> check_marks(const Menu& menu) {
  std::map<std::string, bool> marks;
  walk(menu.submenus, [&](const MenuItem& item) {
    if (item.kind == MenuItem::Kind::check) marks[item.id] = item.checked;
  });
  return marks;
}

TEST(Menu, SubmenusItemsAndAccelerators) {
  const Menu menu = build_menu(Settings{});
  std::vector<std::string> titles;
  for (const MenuItem& submenu : menu.submenus) titles.push_back(submenu.label);
  EXPECT_EQ(titles, (std::vector<std::string>{"Tovra Email", "File", "Edit", "View", "Message", "Window", "Help"}));

  std::vector<std::string> plain_ids, check_ids;
  std::map<std::string, std::string> accelerators;
  // Predefined items are only counted, since the id checks below cover plain and check items
  // alone.
  int predefined = 0;
  walk(menu.submenus, [&](const MenuItem& item) {
    if (item.kind == MenuItem::Kind::item) plain_ids.push_back(item.id);
    if (item.kind == MenuItem::Kind::check) check_ids.push_back(item.id);
    if (item.kind == MenuItem::Kind::predefined) ++predefined;
    // Keyed by id, so the two settings entries fold into one accelerator, the one visited last.
    if (!item.accelerator.empty()) accelerators[item.id] = item.accelerator;
  });
  EXPECT_EQ(std::set<std::string>(plain_ids.begin(), plain_ids.end()).size(), 20u);
  EXPECT_EQ(plain_ids.size(), 21u);  // settings shows in two submenus
  EXPECT_EQ(std::count(plain_ids.begin(), plain_ids.end(), "settings"), 2);
  // Compared as a vector, so the order of the marks in the menu counts, not only which ones exist.
  EXPECT_EQ(check_ids, (std::vector<std::string>{"preview-right", "preview-below", "group-none", "group-conversation",
                                                 "group-sender", "theme-system", "theme-light", "theme-dark"}));
  EXPECT_EQ(predefined, 13);
  EXPECT_EQ(accelerators, (std::map<std::string, std::string>{{"settings", "CmdOrCtrl+,"},
                                                              {"compose", "CmdOrCtrl+N"},
                                                              {"calendar", "CmdOrCtrl+2"},
                                                              {"contacts", "CmdOrCtrl+3"},
                                                              {"refresh", "CmdOrCtrl+Shift+N"},
                                                              {"search", "CmdOrCtrl+F"},
                                                              {"export-pdf", "CmdOrCtrl+P"}}));
  // "Appearance" sits inside "View".
  const MenuItem& view = menu.submenus[3];
  auto appearance = std::find_if(view.children.begin(), view.children.end(),
                                 [](const MenuItem& item) { return item.label == "Appearance"; });
  // Fatal on purpose: the lines below dereference the iterator, which must not be the end.
  ASSERT_NE(appearance, view.children.end());
  EXPECT_EQ(appearance->kind, MenuItem::Kind::submenu);
  EXPECT_EQ(appearance->children.front().id, "theme-system");

  // Every id the pages get is an item of the menu; about, help_about and website are not passed on.
  std::set<std::string> all(plain_ids.begin(), plain_ids.end());
  all.insert(check_ids.begin(), check_ids.end());
  for (std::string_view id : page_menu_ids()) EXPECT_TRUE(all.contains(std::string(id))) << id;
  // 20 distinct plain ids and 8 check ids make 28; without the three that stay in the program, 25
  // are left for the pages.
  EXPECT_EQ(page_menu_ids().size() + 3, all.size());
}

struct MarksCase {
  std::string preview, grouping, theme;
  std::vector<std::string> checked;
};

// Values match exactly, case included. An unknown preview falls back to preview-right ("Below",
// "left"), while an unknown grouping ("threads", "None") or theme ("Dark") leaves its group
// without a mark. An empty theme still counts as system.
TEST(Menu, CheckMarksComeOnlyFromTheSettings) {
  const std::vector<MarksCase> cases = {
      {"right", "none", "system", {"group-none", "preview-right", "theme-system"}},
      {"below", "conversation", "dark", {"group-conversation", "preview-below", "theme-dark"}},
      {"Below", "sender", "light", {"group-sender", "preview-right", "theme-light"}},
      {"", "threads", "", {"preview-right", "theme-system"}},
      {"left", "None", "Dark", {"preview-right"}},
  };
  for (const MarksCase& c : cases) {
    Settings settings;
    settings.preview_position = c.preview;
    settings.grouping = c.grouping;
    settings.theme = c.theme;
    // Filled from a sorted map, so the expected lists above must be alphabetical: group, then
    // preview, then theme.
    std::vector<std::string> checked;
    for (const auto& [id, on] : check_marks(build_menu(settings))) {
      if (on) checked.push_back(id);
    }
    EXPECT_EQ(checked, c.checked) << c.preview << " " << c.grouping << " " << c.theme;
  }
}

class MenuEventsTest : public DesktopTest {};

TEST_F(MenuEventsTest, StartUpSetsTheMenuFromTheSavedSettingsAndARebuildFollowsThem) {
  // The fixture's start has already set one menu. The successful rebuild below makes it two, and
  // the refused one leaves the count there.
  ASSERT_EQ(shell_.menus_set(), 1);
  EXPECT_EQ(check_marks(*shell_.menu()).at("theme-system"), true);  // no settings file: the defaults
  EXPECT_EQ(shell_.theme(), "system");  // the shell's own chrome follows the theme too

  Settings settings;
  settings.theme = "dark";
  // Saving has to come first: build_app_menu is given only the directory and takes the theme from
  // what is stored there.
  ASSERT_TRUE(save_settings(config_dir(), settings).ok());
  ASSERT_TRUE(build_app_menu(shell_, config_dir()).ok());
  auto marks = check_marks(*shell_.menu());
  EXPECT_TRUE(marks.at("theme-dark"));
  EXPECT_FALSE(marks.at("theme-system"));
  EXPECT_FALSE(marks.at("theme-light"));
  EXPECT_EQ(shell_.theme(), "dark");

  // A refused menu is the shell's sentence, and the old one stays.
  shell_.refuse_menu("the menu bar is gone");
  Status refused = build_app_menu(shell_, config_dir());
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "the menu bar is gone");
  EXPECT_EQ(shell_.menus_set(), 2);
}

// Both ids lead to the same window, keyed "about", so three clicks leave one window. None of them
// reaches the pages as an event.
TEST_F(MenuEventsTest, AboutOpensOneWindowAndFocusesItAfterwards) {
  on_menu_event(shell_, "about");
  on_menu_event(shell_, "help_about");
  on_menu_event(shell_, "about");
  auto windows = shell_.windows();
  ASSERT_TRUE(windows.contains("about"));
  const testing::FakeWindow& about = windows.at("about");
  EXPECT_EQ(about.request.page, "about.html");
  EXPECT_EQ(about.request.title, "About Tovra Email");
  EXPECT_EQ(about.request.width, 400);
  EXPECT_EQ(about.request.height, 320);
  EXPECT_FALSE(about.request.resizable);
  EXPECT_EQ(about.focus_count, 3);  // made focused, then focused twice
  EXPECT_TRUE(shell_.events().empty());
}

TEST_F(MenuEventsTest, WebsiteOpensThePageAndTheOtherIdsReachThePages) {
  on_menu_event(shell_, "website");
  EXPECT_EQ(shell_.opened_urls(), std::vector<std::string>{std::string(kWebsite)});

  std::vector<std::string> sent;
  for (std::string_view id : page_menu_ids()) {
    on_menu_event(shell_, id);
    sent.emplace_back(id);
  }
  // Neither is passed on: "quit" is not a page id, and "Settings" differs from "settings" by its
  // capital. They come after the loop, so a leak would show as extra entries behind those in sent.
  on_menu_event(shell_, "quit");
  on_menu_event(shell_, "Settings");
  std::vector<std::string> received;
  for (const auto& event : shell_.events()) {
    EXPECT_EQ(event.name, "menu");
    received.push_back(event.payload.get<std::string>());
  }
  // Equality also proves that the website click, made before the loop, sent no menu event.
  EXPECT_EQ(received, sent);
  EXPECT_EQ(received.size(), 25u);
}

}  // namespace
}  // namespace tovra::desktop::test
