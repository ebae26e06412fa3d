/*
 * Carries the theme preference into GTK's prefer-dark setting and picks the page background to
 * match. That setting is also where the system's own wish is read from, so follow remembers it
 * before writing over it, and dark works from the remembered value. Painting sets the colour once,
 * so views need painting again after follow.
 */
#include "chrome_theme.hpp"

#include <gtk/gtk.h>

#include <cctype>
#include <cstdlib>

namespace tovra::desktop {
namespace {

constexpr const char* kPreferDark = "gtk-application-prefer-dark-theme";

// The main page's --bg in its two themes.
constexpr GdkRGBA kLightPage = {0xf7 / 255.0, 0xfb / 255.0, 0xff / 255.0, 1.0};
constexpr GdkRGBA kDarkPage = {0x0b / 255.0, 0x12 / 255.0, 0x20 / 255.0, 1.0};

bool prefers_dark(GtkSettings* settings) {
  gboolean dark = FALSE;
  g_object_get(settings, kPreferDark, &dark, nullptr);
  return dark;
}

// The separator is required: Adwaita-dark matches, a name that just ends in dark does not. The
// cast is there because tolower is undefined for negative char values.
bool ends_with_dark(std::string_view name) {
  std::string lower;
  for (char c : name) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  return lower.ends_with("-dark") || lower.ends_with(":dark");
}

// A theme that is dark by name ("Adwaita-dark", or GTK_THEME=Adwaita:dark).
bool theme_is_dark(GtkSettings* settings) {
  const char* forced = std::getenv("GTK_THEME");
  if (forced && ends_with_dark(forced)) return true;
  gchar* name = nullptr;
  // The name comes back as a copy of ours to free; it may be null, which g_free accepts.
  g_object_get(settings, "gtk-theme-name", &name, nullptr);
  bool dark = name && ends_with_dark(name);
  g_free(name);
  return dark;
}

}  // namespace

void ChromeTheme::follow(std::string_view preference) {
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return;
  // Read once, before the first write below. If GTK starts light, "dark" sets the property to
  // true, and a later "system" still finds false here and puts it back.
  if (!system_prefers_dark_) system_prefers_dark_ = prefers_dark(settings);
  preference_ = preference == "dark" || preference == "light" ? std::string(preference) : "system";
  const bool dark = preference_ == "dark" || (preference_ == "system" && *system_prefers_dark_);
  if (prefers_dark(settings) != dark) g_object_set(settings, kPreferDark, dark ? TRUE : FALSE, nullptr);
}

// An explicit preference decides without asking GTK. Under "system", either the prefer-dark wish
// or a theme dark by name is enough.
bool ChromeTheme::dark() const {
  if (preference_ != "system") return preference_ == "dark";
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return false;
  return system_prefers_dark_.value_or(prefers_dark(settings)) || theme_is_dark(settings);
}

void ChromeTheme::paint_page_background(WebKitWebView* view) const {
  webkit_web_view_set_background_color(view, dark() ? &kDarkPage : &kLightPage);
}

}  // namespace tovra::desktop
