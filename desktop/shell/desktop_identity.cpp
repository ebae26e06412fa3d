#include "desktop_identity.hpp"

#include <gtk/gtk.h>

#include "embedded_assets.hpp"

namespace tovra::desktop {
namespace {

// The sizes a window manager picks from for title bars, docks and switchers.
constexpr int kIconSizes[] = {16, 24, 32, 48, 64, 128, 256};

// The embedded mark at one size; null when it cannot be rendered (no SVG
// loader for the image library).
GdkPixbuf* render_mark(const std::string& svg, int size) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("svg", nullptr);
  if (!loader) return nullptr;
  gdk_pixbuf_loader_set_size(loader, size, size);
  GdkPixbuf* pixbuf = nullptr;
  if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(svg.data()), svg.size(), nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    if (pixbuf) g_object_ref(pixbuf);
  } else {
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
  return pixbuf;
}

}  // namespace

void claim_desktop_identity(const std::string& app_id) { g_set_prgname(app_id.c_str()); }

void set_default_window_icon(const std::string& app_id) {
  // GTK's start-up made the class the name with a capital first letter.
  gdk_set_program_class(app_id.c_str());
  if (gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), app_id.c_str())) {
    gtk_window_set_default_icon_name(app_id.c_str());
    return;
  }
  const EmbeddedAsset* asset = find_asset("/icon.svg");
  if (!asset) return;
  Result<std::string> svg = decompress_asset(*asset);
  if (!svg) return;
  GList* icons = nullptr;
  for (int size : kIconSizes) {
    if (GdkPixbuf* icon = render_mark(*svg, size)) icons = g_list_append(icons, icon);
  }
  if (icons) gtk_window_set_default_icon_list(icons);
  g_list_free_full(icons, g_object_unref);
}

}  // namespace tovra::desktop
