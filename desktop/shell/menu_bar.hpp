#pragma once
// The application's menu bar as GTK sees it: a GMenu model with one action
// per item of ours (check items as boolean states that only a new menu
// changes), the toolkit's predefined items as actions of their own, and the
// accelerators with Control for "CmdOrCtrl".

#include <gtk/gtk.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "menu_model.hpp"

namespace tovra::desktop {

// "CmdOrCtrl+Shift+N" as GTK writes it ("<Control><Shift>n"); empty when it
// has no key.
std::string gtk_accelerator(std::string_view accelerator);

class MenuBar {
 public:
  MenuBar(GtkApplication* app, std::function<void(const std::string&)> clicked,
          std::function<void(Predefined)> predefined);
  ~MenuBar();
  MenuBar(const MenuBar&) = delete;
  MenuBar& operator=(const MenuBar&) = delete;

  // Replaces the menu bar and its actions as a whole.
  void set(const Menu& menu);

 private:
  GtkApplication* app_;
  std::function<void(const std::string&)> clicked_;
  std::function<void(Predefined)> predefined_;
  std::vector<std::string> action_names_;  // ours, removed on the next set
  std::map<std::string, std::string> ids_;  // action name → item id
  bool predefined_added_ = false;
};

}  // namespace tovra::desktop
