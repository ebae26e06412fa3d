#pragma once
// The program's description of itself that the shell starts from: identity,
// the two windows made at start-up and the windows' permissions. Built from
// constants; nothing is read at run time. The embedded front end is added by
// the asset build.

#include <string>
#include <vector>

namespace tovra::desktop {

struct WindowDefinition {
  std::string label;
  std::string page;
  std::string title;  // empty: the shell's default
  int width = 0, height = 0;
  int min_width = 0, min_height = 0;  // 0: no minimum
  bool centered = false;
  bool visible = true;
  bool decorations = true;
  bool resizable = true;
  bool always_on_top = false;
};

struct AppContext {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowDefinition> windows;  // created in this order
  // Labels granted events, dialogs and the opener; a trailing '*' matches any
  // remainder.
  std::vector<std::string> granted_windows;
  std::vector<std::string> opener_scope;  // "mailto:*", "tel:*", "http://*", "https://*"
};

AppContext build_context();

}  // namespace tovra::desktop
