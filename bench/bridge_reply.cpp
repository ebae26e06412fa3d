// Two ways of handing a command's reply to a page, in a bare GTK + WebKitGTK
// window: as a JavaScript value the program builds from the JSON
// (jsc_value_new_from_json), or as the JSON text that the page parses
// (jsc_value_new_string, then JSON.parse). The page asks for the same reply
// both ways in turn and times each from its call until it holds the parsed
// rows; the program times its own part, building the value.
//
// Usage: bench-bridge-reply FILE [runs]   (default 21)
//   FILE  the reply as the shell sends it: {"ok": true, "value": [...]}
// Prints its figures, then an empty line; bench-desktop-bridge runs it with
// a real list_messages reply.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr int kBatch = 10;  // the page's clock moves in whole milliseconds

std::string reply_text;
std::vector<double> built_as_value, built_as_text;  // ms in the program

// The page: `runs` batches each way after one that warms both, its times as
// JSON text to the handler "done".
std::string page_script(int runs) {
  return "(async () => {"
         "  const ask = (way) => window.webkit.messageHandlers.reply.postMessage(way);"
         "  const ways = {value: [], text: []};"
         "  for (let run = 0; run <= " + std::to_string(runs) + "; run++) {"
         "    for (const way of ['value', 'text']) {"
         "      const t = performance.now();"
         "      for (let i = 0; i < " + std::to_string(kBatch) + "; i++) {"
         "        const answer = await ask(way);"
         "        const reply = way === 'text' ? JSON.parse(answer) : answer;"
         "        if (!reply.ok || !Array.isArray(reply.value)) throw new Error('no rows');"
         "      }"
         "      if (run > 0) ways[way].push((performance.now() - t) / " + std::to_string(kBatch) + ");"
         "    }"
         "  }"
         "  window.webkit.messageHandlers.done.postMessage(JSON.stringify(ways));"
         "})().catch((e) => window.webkit.messageHandlers.done.postMessage(String(e)));";
}

gboolean on_reply_asked(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer) {
  char* way = jsc_value_to_string(message);
  const bool as_value = way && std::string(way) == "value";
  g_free(way);
  JSCContext* context = jsc_value_get_context(message);
  const gint64 start = g_get_monotonic_time();
  JSCValue* value = as_value ? jsc_value_new_from_json(context, reply_text.c_str())
                             : jsc_value_new_string(context, reply_text.c_str());
  webkit_script_message_reply_return_value(reply, value);
  (as_value ? built_as_value : built_as_text).push_back(static_cast<double>(g_get_monotonic_time() - start) / 1000.0);
  g_object_unref(value);
  return TRUE;
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The medians of a list of numbers in the page's report.
double page_median(JSCValue* ways, const char* way) {
  JSCValue* list = jsc_value_object_get_property(ways, way);
  std::vector<double> values;
  for (int i = 0;; ++i) {
    JSCValue* item = jsc_value_object_get_property_at_index(list, static_cast<guint>(i));
    const bool number = jsc_value_is_number(item);
    if (number) values.push_back(jsc_value_to_double(item));
    g_object_unref(item);
    if (!number) break;
  }
  g_object_unref(list);
  return median(values);
}

void on_done(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  JSCValue* text = webkit_javascript_result_get_js_value(result);
  char* json = jsc_value_to_string(text);
  JSCValue* ways = jsc_value_new_from_json(jsc_value_get_context(text), json);
  if (!ways || !jsc_value_is_object(ways)) {
    std::fprintf(stderr, "bench-bridge-reply: the page failed: %s\n", json ? json : "");
    std::exit(1);
  }
  const double value_ms = page_median(ways, "value"), text_ms = page_median(ways, "text");
  std::printf("a reply of %zu bytes handed to a bare page, medians per reply (page: from the call to the rows):\n",
              reply_text.size());
  std::printf("  as a value (jsc_value_new_from_json): %6.2f ms in the page, %6.2f ms of it building the value\n",
              value_ms, median(built_as_value));
  std::printf("  as JSON text, parsed in the page:     %6.2f ms in the page, %6.2f ms of it building the string\n",
              text_ms, median(built_as_text));
  std::printf("  text is %.1fx as fast\n\n", text_ms > 0 ? value_ms / text_ms : 0.0);
  std::fflush(stdout);
  g_free(json);
  g_object_unref(ways);
  gtk_main_quit();
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench-bridge-reply FILE [runs]\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  reply_text.assign(std::istreambuf_iterator<char>(in), {});
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 21;

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-with-reply-received::reply", G_CALLBACK(on_reply_asked), nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "reply", nullptr);
  g_signal_connect(content, "script-message-received::done", G_CALLBACK(on_done), nullptr);
  webkit_user_content_manager_register_script_message_handler(content, "done");
  WebKitUserScript* script = webkit_user_script_new(page_script(runs).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 400, 300);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, nullptr));
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show_all(window);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "<!DOCTYPE html><title>reply</title>", "http://127.0.0.1/");
  gtk_main();
  return 0;
}
