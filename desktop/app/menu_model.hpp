#pragma once
// The application menu as data: seven submenus with their items, built anew
// from the saved settings whenever the check marks may have changed. The
// shell turns it into native menus; a click on one of our items comes back to
// on_menu_event with the item's id.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "store/records.hpp"

namespace tovra::desktop {

class Shell;

// The toolkit's own items: they carry their own label and behaviour and
// never produce an id for us.
enum class Predefined { none, hide, hide_others, quit, close_window, undo, redo, cut, copy, paste, select_all,
                        minimize, maximize };

struct MenuItem {
  enum class Kind { item, check, separator, predefined, submenu };
  Kind kind = Kind::item;
  std::string id;
  std::string label;
  std::string accelerator;  // "CmdOrCtrl+N": CmdOrCtrl is the Control key here
  bool checked = false;
  Predefined predefined = Predefined::none;
  std::vector<MenuItem> children;  // a submenu's items

  bool operator==(const MenuItem&) const = default;
};

struct Menu {
  std::vector<MenuItem> submenus;  // each of kind submenu

  bool operator==(const Menu&) const = default;
};

inline constexpr std::string_view kMenuEvent = "menu";
inline constexpr std::string_view kAboutWindow = "about";
// The product site: the About page (dist/about.js) links to the same address.
inline constexpr std::string_view kWebsite = "https://tovra.email";

// The whole menu, check marks from settings.
Menu build_menu(const Settings& settings);

// Reads the settings of config_dir (defaults when unreadable), hands the shell
// the theme preference (its chrome follows it as the menu's check marks do),
// builds the menu and sets it; the shell's refusal is the error and the old
// menu stays.
Status build_app_menu(Shell& shell, const std::filesystem::path& config_dir);

// A click on one of our items: the About window (focused when open), the web
// site, or the id passed on to the pages as the `menu` event. Never fails.
void on_menu_event(Shell& shell, std::string_view id);

// Every id of an item of ours that reaches the pages, in ascending order.
const std::vector<std::string_view>& page_menu_ids();

}  // namespace tovra::desktop
