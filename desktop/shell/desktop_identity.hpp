#pragma once
// The program as the desktop knows it: every window carries the desktop
// entry's id as its class (WM_CLASS, and the application id on Wayland), so
// a dock or Alt+Tab matches the windows to the entry, and the entry's icon.

#include <string>

namespace tovra::desktop {

// Before the toolkit opens the display: the program's name and class become
// the desktop entry's id (the application identifier).
void claim_desktop_identity(const std::string& app_id);

// Once the display is open, before the first window: every window's icon.
// The installed icon by its name when the icon theme has it; otherwise (a
// build that is not installed) the embedded application mark, rendered.
void set_default_window_icon(const std::string& app_id);

}  // namespace tovra::desktop
