#pragma once
// The toolkit's own chrome follows the program's theme setting as the pages
// do: "dark" asks GTK for its dark variant (menu bar, window frames, native
// dialogs), "light" for the light one, "system" leaves GTK's own preference.
// A web view showing the main page takes that page's background, so a window
// in the dark theme never flashes white before its page has drawn.
//
// Main thread only, once the display is open.

#include <webkit2/webkit2.h>

#include <optional>
#include <string>
#include <string_view>

namespace tovra::desktop {

class ChromeTheme {
 public:
  // Applies a preference ("system", "light", "dark"; anything else is
  // "system") to GTK.
  void follow(std::string_view preference);
  // Whether the pages are dark now: by the preference, or by GTK's own theme
  // when following the system (what the pages' colour-scheme query reads).
  bool dark() const;
  // The main page's background colour ("--bg") for the theme shown now.
  void paint_page_background(WebKitWebView* view) const;

 private:
  std::string preference_ = "system";
  std::optional<bool> system_prefers_dark_;  // GTK's own, before we first set it
};

}  // namespace tovra::desktop
