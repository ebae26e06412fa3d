// The reference for bench-desktop-startup: the least a GTK + WebKitGTK
// program does to show a page, one window with one web view loading the same
// embedded page from the same scheme. Prints "shown" when its window is
// shown after the page has loaded, then keeps running until its input ends.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>

#include "embedded_assets.hpp"

namespace {

void serve(WebKitURISchemeRequest* request, gpointer) {
  std::string uri = webkit_uri_scheme_request_get_uri(request);
  const tovra::desktop::EmbeddedAsset* asset = tovra::desktop::find_asset(uri.substr(std::string("tovra://app").size()));
  std::string* body = new std::string(asset ? tovra::desktop::decompress_asset(*asset).value() : std::string("Not found\n"));
  GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                             [](gpointer data) { delete static_cast<std::string*>(data); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(g_bytes_get_size(bytes)),
                                   asset ? std::string(asset->mime_type).c_str() : "text/plain");
  g_bytes_unref(bytes);
  g_object_unref(stream);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  const char* page = argc > 1 ? argv[1] : "tovra://app/index.html";
  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(context, "tovra", serve, nullptr, nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1240, 820);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer shown) {
                     if (event != WEBKIT_LOAD_FINISHED) return;
                     gtk_widget_show_all(GTK_WIDGET(shown));
                     std::printf("shown\n");
                     std::fflush(stdout);
                   }), window);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), page);
  GIOChannel* input = g_io_channel_unix_new(0);
  g_io_add_watch(input, GIOCondition(G_IO_IN | G_IO_HUP), +[](GIOChannel* channel, GIOCondition, gpointer) {
    gchar* line = nullptr;
    GIOStatus status = g_io_channel_read_line(channel, &line, nullptr, nullptr, nullptr);
    g_free(line);
    if (status == G_IO_STATUS_EOF || status == G_IO_STATUS_ERROR) gtk_main_quit();
    return gboolean(status == G_IO_STATUS_NORMAL || status == G_IO_STATUS_AGAIN);
  }, nullptr);
  gtk_main();
  return 0;
}
