/*
 * Opens a URI with the default handler through GIO, and shows a file by asking the file manager
 * over D-Bus, opening the parent folder when that call fails.
 */
#include "opener.hpp"

#include <gio/gio.h>

#include <filesystem>

namespace tovra::desktop {
namespace {

Status launch(const char* uri) {
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(uri, nullptr, &error)) return {};
  std::string sentence = std::string("could not open ") + uri + ": " + (error ? error->message : "no handler");
  g_clear_error(&error);
  return fail(sentence);
}

std::string file_uri(const std::filesystem::path& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  char* uri = g_file_get_uri(file);
  std::string text = uri;
  g_free(uri);
  g_object_unref(file);
  return text;
}

bool show_items(const std::string& uri) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return false;
  const char* uris[] = {uri.c_str(), nullptr};
  // Blocks the caller for up to 3000 ms. A missing service, an error or a timeout all come back as
  // null, which sends reveal_in_file_manager() to its fallback.
  GVariant* result = g_dbus_connection_call_sync(
      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1", "ShowItems",
      g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, nullptr);
  g_object_unref(bus);
  if (!result) return false;
  g_variant_unref(result);
  return true;
}

}  // namespace

Status open_with_default_handler(const std::string& url) { return launch(url.c_str()); }

Status reveal_in_file_manager(const std::string& path) {
  std::filesystem::path file(path);
  if (show_items(file_uri(file))) return {};
  return launch(file_uri(file.parent_path()).c_str());
}

}  // namespace tovra::desktop
