/*
 * Turns a Menu into a GMenu model and the actions behind it. MenuBar::set() registers the
 * predefined actions once, drops the item actions of the previous call, makes new ones named
 * item-0, item-1 and so on, and last builds the model, whose entries refer to actions by name. A
 * click goes from the action's "activate" signal through run_action() to the closure in an
 * ActionTarget, and from there to clicked_ with the item's id or to predefined_ with its enum
 * value. The closures hold the MenuBar's address, so it must outlive any activation.
 */
#include "menu_bar.hpp"

#include <cctype>

namespace tovra::desktop {
namespace {

struct PredefinedAction {
  Predefined which;
  const char* name;   // the action, "app.<name>"
  // The underscore marks the mnemonic: in "Cu_t" it is the t.
  const char* label;
  // Null when the action has no key, as for maximize.
  const char* accelerator;
};

// set() makes an action for every row, shown in the menu or not, so Control+q is bound even under
// a menu without Quit.
constexpr PredefinedAction kPredefined[] = {
    {Predefined::quit, "quit", "_Quit", "<Control>q"},
    {Predefined::close_window, "close-window", "_Close Window", "<Control>w"},
    {Predefined::undo, "undo", "_Undo", "<Control>z"},
    {Predefined::redo, "redo", "_Redo", "<Control><Shift>z"},
    {Predefined::cut, "cut", "Cu_t", "<Control>x"},
    {Predefined::copy, "copy", "_Copy", "<Control>c"},
    {Predefined::paste, "paste", "_Paste", "<Control>v"},
    {Predefined::select_all, "select-all", "Select _All", "<Control>a"},
    {Predefined::minimize, "minimize", "Mi_nimize", "<Control>m"},
    {Predefined::maximize, "maximize", "_Maximize", nullptr},
};

const PredefinedAction* find_predefined(Predefined which) {
  for (const auto& action : kPredefined) {
    if (action.which == which) return &action;
  }
  return nullptr;  // Hide and Hide Others have no place here
}

// User data of one signal handler: made with new in set() and owned by the handler's closure from
// then on.
struct ActionTarget {
  MenuBar* bar;
  std::function<void()> run;
};

void run_action(GSimpleAction*, GVariant*, gpointer data) { static_cast<ActionTarget*>(data)->run(); }

// GLib calls this when it drops the closure, so a target lives exactly as long as its handler.
void free_target(gpointer data, GClosure*) { delete static_cast<ActionTarget*>(data); }

// Separators split a GMenu into sections.
GMenu* build_section_list(const std::vector<MenuItem>& items, const std::map<std::string, std::string>& actions);

// Recurses through build_section_list() for submenus, so nesting may go to any depth the Menu has.
void append_item(GMenu* section, const MenuItem& item, const std::map<std::string, std::string>& actions) {
  switch (item.kind) {
    case MenuItem::Kind::submenu: {
      GMenu* inner = build_section_list(item.children, actions);
      g_menu_append_submenu(section, item.label.c_str(), G_MENU_MODEL(inner));
      // The section holds its own reference to the inner menu by now.
      g_object_unref(inner);
      return;
    }
    case MenuItem::Kind::predefined: {
      const PredefinedAction* action = find_predefined(item.predefined);
      if (action) g_menu_append(section, action->label, (std::string("app.") + action->name).c_str());
      return;
    }
    case MenuItem::Kind::item:
    case MenuItem::Kind::check: {
      auto found = actions.find(item.id);
      if (found != actions.end()) g_menu_append(section, item.label.c_str(), ("app." + found->second).c_str());
      return;
    }
    // build_section_list() handles separators itself; one that comes straight from set(), between
    // top-level submenus, adds nothing.
    case MenuItem::Kind::separator: return;
  }
}

// The caller owns the returned menu and must unref it. Items A, B, separator, C give two sections,
// of two entries and of one.
GMenu* build_section_list(const std::vector<MenuItem>& items, const std::map<std::string, std::string>& actions) {
  GMenu* menu = g_menu_new();
  GMenu* section = g_menu_new();
  auto close_section = [&] {
    // Empty sections are dropped, so leading, trailing or doubled separators leave no empty
    // section behind.
    if (g_menu_model_get_n_items(G_MENU_MODEL(section)) > 0) g_menu_append_section(menu, nullptr, G_MENU_MODEL(section));
    g_object_unref(section);
    section = g_menu_new();
  };
  for (const MenuItem& item : items) {
    if (item.kind == MenuItem::Kind::separator) {
      close_section();
    } else {
      append_item(section, item, actions);
    }
  }
  close_section();
  // The last close_section() opened one more section that nothing fills.
  g_object_unref(section);
  return menu;
}

// Flattens the submenus depth first. The pointers lead into the caller's items, which must stay in
// place while they are used.
void collect_items(const std::vector<MenuItem>& items, std::vector<const MenuItem*>& out) {
  for (const MenuItem& item : items) {
    if (item.kind == MenuItem::Kind::submenu) {
      collect_items(item.children, out);
    } else if (item.kind == MenuItem::Kind::item || item.kind == MenuItem::Kind::check) {
      out.push_back(&item);
    }
  }
}

}  // namespace

std::string gtk_accelerator(std::string_view accelerator) {
  std::string modifiers;
  std::string key;
  while (!accelerator.empty()) {
    // Searching from 1 means no part is ever empty, so each round shortens the input and the loop
    // ends.
    std::size_t plus = accelerator.find('+', 1);
    std::string_view part = accelerator.substr(0, plus);
    accelerator = plus == std::string_view::npos ? std::string_view() : accelerator.substr(plus + 1);
    if (part == "CmdOrCtrl" || part == "Ctrl" || part == "Control" || part == "CommandOrControl") {
      modifiers += "<Control>";
    } else if (part == "Shift") {
      modifiers += "<Shift>";
    } else if (part == "Alt") {
      modifiers += "<Alt>";
    } else if (part == ",") {
      // GTK takes key names here, not the characters themselves.
      key = "comma";
    } else if (part == ".") {
      key = "period";
    } else if (part.size() == 1) {
      // Shift is spelled as a modifier, so N becomes n. The cast keeps bytes above 127 within the
      // range tolower accepts.
      key = std::string(1, static_cast<char>(std::tolower(static_cast<unsigned char>(part[0]))));
    } else {
      key = std::string(part);
    }
  }
  // Modifiers alone, as in "Ctrl+", give an empty string, which set() takes as no accelerator.
  return key.empty() ? std::string() : modifiers + key;
}

MenuBar::MenuBar(GtkApplication* app, std::function<void(const std::string&)> clicked,
                 std::function<void(Predefined)> predefined)
    : app_(app), clicked_(std::move(clicked)), predefined_(std::move(predefined)) {}

MenuBar::~MenuBar() = default;

void MenuBar::set(const Menu& menu) {
  GActionMap* map = G_ACTION_MAP(app_);
  // These actions stay out of action_names_, so the removal below leaves them in place on later
  // calls.
  if (!predefined_added_) {
    predefined_added_ = true;
    for (const auto& entry : kPredefined) {
      GSimpleAction* action = g_simple_action_new(entry.name, nullptr);
      Predefined which = entry.which;
      auto* target = new ActionTarget{this, [this, which] { predefined_(which); }};
      g_signal_connect_data(action, "activate", G_CALLBACK(run_action), target, free_target, GConnectFlags(0));
      g_action_map_add_action(map, G_ACTION(action));
      g_object_unref(action);
      if (entry.accelerator) {
        const char* accels[] = {entry.accelerator, nullptr};
        gtk_application_set_accels_for_action(app_, (std::string("app.") + entry.name).c_str(), accels);
      }
    }
  }

  // The application keeps accelerators by action name, apart from the action. Names are reused, so
  // without this a new item-3 with no key would inherit the key of the old item-3.
  for (const std::string& name : action_names_) {
    const char* none[] = {nullptr};
    gtk_application_set_accels_for_action(app_, ("app." + name).c_str(), none);
    g_action_map_remove_action(map, name.c_str());
  }
  action_names_.clear();
  ids_.clear();

  std::vector<const MenuItem*> items;
  collect_items(menu.submenus, items);
  std::map<std::string, std::string> actions;  // id → action name
  for (const MenuItem* item : items) {
    // The first occurrence decides the mark and the accelerator; both entries then name the same
    // action.
    if (actions.contains(item->id)) continue;  // one item shown in two submenus
    // The map grows by one for each new id, so names are unique within a call.
    std::string name = "item-" + std::to_string(actions.size());
    actions.emplace(item->id, name);
    GSimpleAction* action = item->kind == MenuItem::Kind::check
                                ? g_simple_action_new_stateful(name.c_str(), nullptr, g_variant_new_boolean(item->checked))
                                : g_simple_action_new(name.c_str(), nullptr);
    // A handler of our own: a click never flips the mark, only new settings do.
    std::string id = item->id;
    // The id is captured by value, since the Menu need not outlive this call.
    auto* target = new ActionTarget{this, [this, id] { clicked_(id); }};
    g_signal_connect_data(action, "activate", G_CALLBACK(run_action), target, free_target, GConnectFlags(0));
    g_action_map_add_action(map, G_ACTION(action));
    g_object_unref(action);
    std::string accel = gtk_accelerator(item->accelerator);
    if (!accel.empty()) {
      const char* accels[] = {accel.c_str(), nullptr};
      gtk_application_set_accels_for_action(app_, ("app." + name).c_str(), accels);
    }
    action_names_.push_back(name);
    ids_.emplace(name, item->id);
  }

  GMenu* bar = g_menu_new();
  // Needs the finished map: an item whose id is not in it would be left out.
  for (const MenuItem& submenu : menu.submenus) append_item(bar, submenu, actions);
  gtk_application_set_menubar(app_, G_MENU_MODEL(bar));
  g_object_unref(bar);
}

}  // namespace tovra::desktop
