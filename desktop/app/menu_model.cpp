/*
 * Describes the application menu as data, hands it to the shell and acts on the entry chosen.
 * build_app_menu loads the settings, and build_menu derives the ticks from them. on_menu_event
 * then takes the id of a chosen entry: it handles the about window and the website itself and
 * passes the ids in page_menu_ids on to the windows. An id must therefore be spelled the same in
 * build_menu and in one of those two places, or choosing its entry does nothing.
 */
#include "menu_model.hpp"

#include <algorithm>

#include "shell.hpp"
#include "store/account_store.hpp"

namespace tovra::desktop {
namespace {

using Kind = MenuItem::Kind;

MenuItem item(std::string id, std::string label, std::string accelerator = {}) {
  // The values go by position, as kind, id, label and accelerator, so they depend on the order
  // MenuItem takes them in.
  return MenuItem{Kind::item, std::move(id), std::move(label), std::move(accelerator)};
}

MenuItem check(std::string id, std::string label, bool checked) {
  MenuItem made{Kind::check, std::move(id), std::move(label)};
  made.checked = checked;
  return made;
}

MenuItem separator() { return MenuItem{Kind::separator}; }

MenuItem predefined(Predefined which) {
  MenuItem made{Kind::predefined};
  made.predefined = which;
  return made;
}

MenuItem submenu(std::string label, std::vector<MenuItem> children) {
  MenuItem made{Kind::submenu, {}, std::move(label)};
  made.children = std::move(children);
  return made;
}

// Used in two menus, so that both entries carry the same id and shortcut.
MenuItem settings_item() { return item("settings", "Settings…", "CmdOrCtrl+,"); }

}  // namespace

Menu build_menu(const Settings& settings) {
  // Only the exact text "below" counts; with another value, or an empty one, the preview is ticked
  // as on the right, so one of the two is ticked in either case.
  const bool below = settings.preview_position == "below";
  const std::string& grouping = settings.grouping;
  const std::string& theme = settings.theme;

  Menu menu;
  menu.submenus.push_back(submenu("Tovra Email", {
      item("about", "About Tovra Email"), separator(), settings_item(), separator(),
      predefined(Predefined::hide), predefined(Predefined::hide_others), separator(), predefined(Predefined::quit)}));
  menu.submenus.push_back(submenu("File", {
      item("compose", "New Message", "CmdOrCtrl+N"), separator(), item("accounts", "Accounts…"),
      item("signatures", "Signatures…"), separator(), settings_item(), item("cli", "Command-Line Tool…"),
      item("skills", "Claude Skill…"), separator(), item("import", "Import Settings…"),
      item("export", "Export Settings…"), separator(), predefined(Predefined::close_window)}));
  menu.submenus.push_back(submenu("Edit", {
      predefined(Predefined::undo), predefined(Predefined::redo), separator(), predefined(Predefined::cut),
      predefined(Predefined::copy), predefined(Predefined::paste), predefined(Predefined::select_all)}));
  // A grouping that is none of the three texts leaves all three unticked, while an empty theme
  // counts as matching the system.
  menu.submenus.push_back(submenu("View", {
      check("preview-right", "Preview on the Right", !below), check("preview-below", "Preview Below", below),
      separator(), check("group-none", "Individual Messages", grouping == "none"),
      check("group-conversation", "View as Conversation", grouping == "conversation"),
      check("group-sender", "View by Sender", grouping == "sender"), separator(),
      submenu("Appearance", {check("theme-system", "Match the System", theme == "system" || theme.empty()),
                             separator(), check("theme-light", "Light", theme == "light"),
                             check("theme-dark", "Dark", theme == "dark")}),
      separator(), item("calendar", "Calendar", "CmdOrCtrl+2"), item("contacts", "Contacts", "CmdOrCtrl+3")}));
  menu.submenus.push_back(submenu("Message", {
      item("refresh", "Send and Receive", "CmdOrCtrl+Shift+N"), item("outbox", "Outbox…"), separator(),
      item("search", "Search", "CmdOrCtrl+F"), item("export-pdf", "Save as PDF…", "CmdOrCtrl+P"), separator(),
      item("cleanup", "Clean Up Mailbox…"), item("archive-year", "Archive a Year…"),
      item("browse-archive", "Browse Archived Mail…")}));
  menu.submenus.push_back(submenu("Window", {
      predefined(Predefined::minimize), predefined(Predefined::maximize), predefined(Predefined::close_window)}));
  menu.submenus.push_back(submenu("Help", {
      item("website", "Tovra Email Website"), item("help_about", "About Tovra Email")}));
  return menu;
}

// The ticks are fixed when the menu is built, so changed settings show in it only after this has
// run again. The theme and the menu come from the same reading of the settings.
Status build_app_menu(Shell& shell, const std::filesystem::path& config_dir) {
  const Settings settings = load_settings(config_dir);
  shell.follow_theme(settings.theme);
  return shell.set_menu(build_menu(settings));
}

// Must stay sorted, because on_menu_event searches it by halves: "export" stands before
// "export-pdf", and an id out of order may not be found. The list is built at the first call and
// lasts as long as the program, as do the literals its views point to.
const std::vector<std::string_view>& page_menu_ids() {
  static const std::vector<std::string_view> ids = {
      "accounts", "archive-year", "browse-archive", "calendar", "cleanup", "cli", "compose",
      "contacts", "export", "export-pdf", "group-conversation", "group-none", "group-sender",
      "import", "outbox", "preview-below", "preview-right", "refresh", "search", "settings",
      "signatures", "skills", "theme-dark", "theme-light", "theme-system"};
  return ids;
}

void on_menu_event(Shell& shell, std::string_view id) {
  if (id == "about" || id == "help_about") {
    // Choosing the entry again brings the open window forward instead of creating a second one
    // under the same label.
    if (shell.window_exists(kAboutWindow)) {
      (void)shell.focus_window(kAboutWindow);
    } else {
      (void)shell.create_window({std::string(kAboutWindow), "about.html", "About Tovra Email", 400, 320, false});
    }
    return;
  }
  if (id == "website") {
    (void)shell.open_url(std::string(kWebsite));
    return;
  }
  const auto& ids = page_menu_ids();
  // An id that is not in the list is dropped here; the others reach the windows as a JSON string.
  if (std::binary_search(ids.begin(), ids.end(), id)) (void)shell.emit_to_all(kMenuEvent, json::Value(std::string(id)));
}

}  // namespace tovra::desktop
