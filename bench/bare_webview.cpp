// The reference for the desktop benchmarks: the least a GTK + WebKitGTK
// program does to show a page, one window with one web view loading a page
// from the same embedded assets by the same scheme.
//
// Usage: bench-bare-webview [PAGE [FILE]]
//   PAGE  the address to load (default tovra://app/index.html)
//   FILE  a file served at that address instead of the embedded asset: the
//         static page of the benchmarks, the rows already in its markup
// The window is shown at once. Prints "painted {rows, at}" as the program's
// probe does (paint_watch.hpp); keeps running until its input ends.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "asset_scheme.hpp"
#include "paint_watch.hpp"

namespace {

std::string static_address;
std::string static_page;

void serve(WebKitURISchemeRequest* request, gpointer) {
  tovra::bench::serve_page_or_asset(request, static_address, static_page);
}

void print_line(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  const char* page = argc > 1 ? argv[1] : "tovra://app/index.html";
  if (argc > 2) {
    std::ifstream in(argv[2], std::ios::binary);
    static_page.assign(std::istreambuf_iterator<char>(in), {});
    static_address = page;
  }
  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(context, "tovra", serve, nullptr, nullptr);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitUserScript* watch = webkit_user_script_new(tovra::desktop::kPaintWatch, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, watch);
  webkit_user_script_unref(watch);
  g_signal_connect(content, "script-message-received::painted",
                   G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* message, gpointer) {
                     char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(message));
                     print_line(std::string("painted ") + (text ? text : ""));
                     g_free(text);
                   }), nullptr);
  webkit_user_content_manager_register_script_message_handler(content, tovra::desktop::kPaintedHandler);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1240, 820);
  GtkWidget* view = GTK_WIDGET(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
  gtk_container_add(GTK_CONTAINER(window), view);
  // Shown at once, so the page is drawn as soon as it can be.
  gtk_widget_show_all(window);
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
