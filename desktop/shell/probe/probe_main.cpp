// The desktop program with a test control line on standard input, for the
// smoke tests and benchmarks under Xvfb: the same shell and application as
// tovra_email, plus commands that drive and inspect the real windows. Built
// with the tests and benchmarks only; the program the user runs has none of
// this.
//
// One command a line, one answer a line ("ok <json>" or "error <text>"); the
// line "ready" once the start-up hook has succeeded.
//   js <label> <body>        runs an async function body in the window's page
//   replies                  the long replies the shell keeps: {kept, waiting, bytes}
//   windows                  every window: label, visible, size, smallest size, title,
//                            decorations, address, X window id (0 before it is realized),
//                            the web view's background (#rrggbb)
//   key <label> <keyname>    Control+key pressed and released in the window
//   press <label> <accel>    a key with the modifiers GTK's accelerator names give
//                            ("<Shift>Tab", "Escape")
//   type <label> <text>      each character of the text pressed and released,
//                            without modifiers
//   menu <id>                a click on the menu item with this id
//   load <label> <address>   navigates the window; the page's HTTP status
//   terminate <label>        ends the window's web process, as a crash would
//   shot <label> <path>      a PNG of the window; the number of colours in it
//   chrome <label> <path>    a PNG of the toolkit's drawing of the window (its menu
//                            bar, frame-less); whether GTK is asked for its dark
//                            variant and the menu bar's mean colour [r, g, b]
//
// "--main-page PAGE" shows another embedded page in the main window, one that
// never hands over (about.html), for the tests of the hand-over itself; a
// mailto: link is taken as tovra_email takes it; "--splash-wait SECONDS" (before
// those) holds the splash that long when no page hands over. "--report-paints" (first,
// for the benchmarks) writes a line "painted <label> {rows, at}" whenever a
// window has drawn a changed number of message rows (paint_watch.hpp); those
// lines come between the answers.
//
// Every page keeps what a console would show as errors in the list
// window.__probeErrors (console.error, uncaught errors, unhandled rejections,
// refusals of the content-security policy), for `js` to read.
//
// A body holding kNeverReturns (and shown as sent, not as its text; or
// holding "probe-never-returns-even-as-text", shown either way) stops its
// page for good as it is put into the reading pane: a script that never
// returns, for the tests of the shell's watch over its pages. Only the probe
// has it; no mail reaches it in the program the user runs. A body holding
// "probe-freezes-when-opened" (shown as sent) stops its page for good when a
// box (`details`) in it is opened, well after the message was drawn, as a
// box of animations that never ends its work would. One holding
// "probe-paints-without-end" (shown as sent) gets three boxes of 10,000
// shadow layers in its closed box, past the sanitiser's bounds: opened, the
// page's painters work for minutes while its main thread answers.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <sstream>
#include <string_view>
#include <string>
#include <vector>

#include "gtk_shell.hpp"
#include "launch_arguments.hpp"
#include "paint_watch.hpp"
#include "launch_composer.hpp"
#include "run.hpp"

// Last: Xlib names a macro Status, as our result type is called.
#include <gdk/gdkx.h>
#undef Status

namespace tovra::desktop {
namespace {

GtkShell* shell = nullptr;

// Run at document start, before the page's own scripts.
constexpr const char* kErrorRecorder = R"js((() => {
  const seen = [];
  Object.defineProperty(window, '__probeErrors', { value: seen });
  const text = (value) => {
    if (value instanceof Error) return value.message + (value.stack ? ' at ' + value.stack.split('\n')[0] : '');
    if (typeof value === 'string') return value;
    try { return JSON.stringify(value); } catch (ignored) { return String(value); }
  };
  const original = console.error.bind(console);
  console.error = (...args) => { seen.push(args.map(text).join(' ')); original(...args); };
  window.addEventListener('error', (event) => {
    seen.push('uncaught: ' + (event.error ? text(event.error) : event.message) + ' (' + event.filename + ':' + event.lineno + ')');
  });
  window.addEventListener('unhandledrejection', (event) => { seen.push('unhandled rejection: ' + text(event.reason)); });
  document.addEventListener('securitypolicyviolation', (event) => {
    seen.push('refused by the policy: ' + event.violatedDirective + ' ' + event.blockedURI);
  });
})();)js";

constexpr const char* kNeverReturns = R"js((() => {
  const before = (text) => {
    if (text.includes('probe-never-returns-even-as-text') ||
        (text.includes('probe-never-returns') && !text.includes('mail-plain'))) for (;;) {}
  };
  const after = (root, text) => {
    if (text.includes('probe-freezes-when-opened') && !text.includes('mail-plain')) {
      root.addEventListener('toggle', () => { for (;;) {} }, true);
    }
    if (text.includes('probe-paints-without-end') && !text.includes('mail-plain')) {
      const layers = Array.from({ length: 10000 }, (_, i) => `${i % 50}px ${i % 37}px ${i % 20}px rgba(0,0,0,.01)`);
      for (let i = 0; i < 3; ++i) {
        const box = document.createElement('div');
        box.style.cssText = 'width:600px;height:200px;margin:10px';
        box.style.boxShadow = layers.join(',');
        root.querySelector('details').append(box);
      }
    }
  };
  // The markup of nodes about to be put into a tree (a parsed fragment).
  const markupOf = (nodes) => nodes.map((node) => {
    if (typeof node === 'string') return node;
    const holder = document.createElement('div');
    holder.append(node.cloneNode(true));
    return holder.innerHTML;
  }).join('');
  const inner = Object.getOwnPropertyDescriptor(ShadowRoot.prototype, 'innerHTML');
  Object.defineProperty(ShadowRoot.prototype, 'innerHTML', {
    get() { return inner.get.call(this); },
    set(html) {
      const text = String(html);
      before(text);
      inner.set.call(this, html);
      after(this, text);
    },
    configurable: true,
  });
  for (const name of ['replaceChildren', 'append']) {
    const put = ShadowRoot.prototype[name];
    ShadowRoot.prototype[name] = function (...nodes) {
      const text = markupOf(nodes);
      before(text);
      put.apply(this, nodes);
      after(this, text);
    };
  }
})();)js";

void answer(const std::string& line) {
  std::fprintf(stdout, "%s\n", line.c_str());
  std::fflush(stdout);
}

void ok(const json::Value& value) { answer("ok " + json::compact(value)); }
void error(const std::string& text) { answer("error " + text); }

void run_script(WebKitWebView* view, const std::string& body) {
  webkit_web_view_call_async_javascript_function(
      view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer) {
        GError* failure = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &failure);
        if (!value) {
          error(failure ? failure->message : "script failed");
          g_clear_error(&failure);
          return;
        }
        char* text = jsc_value_is_undefined(value) ? nullptr : jsc_value_to_json(value, 0);
        answer(std::string("ok ") + (text ? text : "null"));
        g_free(text);
        g_object_unref(value);
      },
      nullptr);
}

json::Value describe_windows() {
  json::Value list = json::Value::array();
  for (const std::string& label : shell->window_labels()) {
    GtkWindow* window = shell->gtk_window(label);
    const WindowDefinition* definition = shell->definition(label);
    int width = 0, height = 0;
    gtk_window_get_size(window, &width, &height);
    const char* uri = webkit_web_view_get_uri(shell->web_view(label));
    GdkRGBA background;
    webkit_web_view_get_background_color(shell->web_view(label), &background);
    char hex[8];
    std::snprintf(hex, sizeof hex, "#%02x%02x%02x", static_cast<int>(background.red * 255 + 0.5),
                  static_cast<int>(background.green * 255 + 0.5), static_cast<int>(background.blue * 255 + 0.5));
    list.push_back({{"label", label},
                    {"visible", static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(window)))},
                    {"decorated", static_cast<bool>(gtk_window_get_decorated(window))},
                    {"keep_above", definition->always_on_top},
                    {"width", width},
                    {"height", height},
                    {"min_width", definition->min_width},
                    {"min_height", definition->min_height},
                    {"title", gtk_window_get_title(window) ? gtk_window_get_title(window) : ""},
                    {"uri", uri ? uri : ""},
                    {"background", hex},
                    {"xid", gtk_widget_get_realized(GTK_WIDGET(window))
                                ? static_cast<std::uint64_t>(gdk_x11_window_get_xid(gtk_widget_get_window(GTK_WIDGET(window))))
                                : 0}});
  }
  return list;
}

void send_keyval(GtkWindow* window, guint keyval, GdkModifierType modifiers) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  GdkDisplay* display = gdk_window_get_display(gdk);
  for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
    GdkEvent* event = gdk_event_new(type);
    event->key.window = GDK_WINDOW(g_object_ref(gdk));
    event->key.send_event = TRUE;
    event->key.time = GDK_CURRENT_TIME;
    event->key.state = modifiers;
    event->key.keyval = keyval;
    GdkKeymapKey* keys = nullptr;
    gint count = 0;
    if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys, &count) && count > 0) {
      event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
      event->key.group = static_cast<guint8>(keys[0].group);
    }
    g_free(keys);
    gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
    gtk_main_do_event(event);
    gdk_event_free(event);
  }
}

void send_key(GtkWindow* window, const std::string& name) {
  send_keyval(window, gdk_keyval_from_name(name.c_str()), GDK_CONTROL_MASK);
}

// A key as GTK names accelerators ("<Shift>Tab", "Escape", "Return").
void press_key(GtkWindow* window, const std::string& accelerator) {
  guint keyval = 0;
  GdkModifierType modifiers = static_cast<GdkModifierType>(0);
  gtk_accelerator_parse(accelerator.c_str(), &keyval, &modifiers);
  // GTK's own widgets take Shift+Tab as ISO_Left_Tab, as a keyboard sends it.
  if (keyval == GDK_KEY_Tab && (modifiers & GDK_SHIFT_MASK)) keyval = GDK_KEY_ISO_Left_Tab;
  send_keyval(window, keyval, modifiers);
}

// ASCII text, one key a character.
void type_text(GtkWindow* window, const std::string& text) {
  for (unsigned char c : text) send_keyval(window, gdk_unicode_to_keyval(c), static_cast<GdkModifierType>(0));
}

void load(WebKitWebView* view, const std::string& address) {
  struct Watch {
    gulong finished = 0, failed = 0;
  };
  auto* watch = new Watch;
  watch->failed = g_signal_connect(view, "load-failed", G_CALLBACK(+[](WebKitWebView* web_view, WebKitLoadEvent, gchar*, GError* failure, gpointer data) {
    error(failure ? failure->message : "load failed");
    auto* which = static_cast<Watch*>(data);
    g_signal_handler_disconnect(web_view, which->finished);
    g_signal_handler_disconnect(web_view, which->failed);
    delete which;
    return TRUE;
  }), watch);
  watch->finished = g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView* web_view, WebKitLoadEvent event, gpointer data) {
    if (event != WEBKIT_LOAD_FINISHED) return;
    WebKitWebResource* resource = webkit_web_view_get_main_resource(web_view);
    WebKitURIResponse* response = resource ? webkit_web_resource_get_response(resource) : nullptr;
    ok(json::Value(response ? webkit_uri_response_get_status_code(response) : 0));
    auto* which = static_cast<Watch*>(data);
    g_signal_handler_disconnect(web_view, which->finished);
    g_signal_handler_disconnect(web_view, which->failed);
    delete which;
  }), watch);
  webkit_web_view_load_uri(view, address.c_str());
}

// What the web view has drawn, as a PNG; the number of distinct colours in it.
void screenshot(WebKitWebView* view, const std::string& path) {
  auto* target = new std::string(path);
  webkit_web_view_get_snapshot(
      view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::string> file(static_cast<std::string*>(data));
        GError* failure = nullptr;
        cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &failure);
        if (!surface) {
          error(failure ? failure->message : "no snapshot");
          g_clear_error(&failure);
          return;
        }
        cairo_surface_write_to_png(surface, file->c_str());
        cairo_surface_flush(surface);
        std::set<std::uint32_t> colours;
        const unsigned char* pixels = cairo_image_surface_get_data(surface);
        int stride = cairo_image_surface_get_stride(surface);
        for (int y = 0; pixels && y < cairo_image_surface_get_height(surface); ++y) {
          const auto* row = reinterpret_cast<const std::uint32_t*>(pixels + y * stride);
          for (int x = 0; x < cairo_image_surface_get_width(surface); ++x) colours.insert(row[x] & 0xffffffu);
        }
        cairo_surface_destroy(surface);
        ok(json::Value(colours.size()));
      },
      target);
}

void find_menu_bar(GtkWidget* widget, gpointer found) {
  if (GTK_IS_MENU_BAR(widget)) *static_cast<GtkWidget**>(found) = widget;
}

// The window as GTK draws it, and the mean colour of its menu bar's area.
void draw_chrome(GtkWindow* window, const std::string& path) {
  GtkWidget* widget = GTK_WIDGET(window);
  const int width = gtk_widget_get_allocated_width(widget), height = gtk_widget_get_allocated_height(widget);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_t* cr = cairo_create(surface);
  gtk_widget_draw(widget, cr);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  cairo_surface_write_to_png(surface, path.c_str());
  GtkWidget* bar = nullptr;
  gtk_container_forall(GTK_CONTAINER(window), find_menu_bar, &bar);
  json::Value mean;
  if (bar && gtk_widget_get_visible(bar)) {
    GtkAllocation area;
    gtk_widget_get_allocation(bar, &area);
    const unsigned char* pixels = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    double sum[3] = {0, 0, 0};
    long count = 0;
    for (int y = std::max(area.y, 0); y < std::min(area.y + area.height, height); ++y) {
      const auto* row = reinterpret_cast<const std::uint32_t*>(pixels + y * stride);
      for (int x = std::max(area.x, 0); x < std::min(area.x + area.width, width); ++x, ++count) {
        for (int c = 0; c < 3; ++c) sum[c] += (row[x] >> (16 - 8 * c)) & 0xffu;
      }
    }
    mean = json::Value::array();
    for (double channel : sum) mean.push_back(count ? static_cast<int>(channel / count) : 0);
  }
  cairo_surface_destroy(surface);
  gboolean prefer_dark = FALSE;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &prefer_dark, nullptr);
  ok({{"prefer_dark", static_cast<bool>(prefer_dark)}, {"menu_bar", mean}});
}

void handle(const std::string& line) {
  std::istringstream in(line);
  std::string command, label;
  in >> command;
  if (command == "windows") return ok(describe_windows());
  if (command == "replies") {
    const LongReplies& replies = shell->long_replies();
    return ok({{"kept", replies.kept()}, {"waiting", replies.waiting()}, {"bytes", replies.kept_bytes()}});
  }
  if (command == "menu") {
    in >> label;
    shell->hooks().menu_clicked(label);
    return ok(json::Value());
  }
  in >> label;
  std::string rest;
  std::getline(in >> std::ws, rest);
  GtkWindow* window = shell->gtk_window(label);
  if (!window) return error("no window " + label);
  if (command == "js") return run_script(shell->web_view(label), rest);
  if (command == "key") {
    send_key(window, rest);
    return ok(json::Value());
  }
  if (command == "press") {
    press_key(window, rest);
    return ok(json::Value());
  }
  if (command == "type") {
    type_text(window, rest);
    return ok(json::Value());
  }
  if (command == "load") return load(shell->web_view(label), rest);
  if (command == "terminate") {
    webkit_web_view_terminate_web_process(shell->web_view(label));
    return ok(json::Value());
  }
  // As the window manager's close button asks it.
  if (command == "close") {
    gtk_window_close(window);
    return ok(json::Value());
  }
  if (command == "shot") return screenshot(shell->web_view(label), rest);
  if (command == "chrome") return draw_chrome(window, rest);
  error("unknown command " + command);
}

void report_paint(WebKitUserContentManager*, WebKitJavascriptResult* message, gpointer label) {
  char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(message));
  answer("painted " + std::string(static_cast<const char*>(label)) + " " + (text ? text : ""));
  g_free(text);
}

void report_paints() {
  for (const std::string& label : shell->window_labels()) {
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(shell->web_view(label));
    g_signal_connect_data(content, (std::string("script-message-received::") + kPaintedHandler).c_str(),
                          G_CALLBACK(report_paint), g_strdup(label.c_str()),
                          [](gpointer data, GClosure*) { g_free(data); }, GConnectFlags(0));
    webkit_user_content_manager_register_script_message_handler(content, kPaintedHandler);
  }
}

gboolean on_input(GIOChannel* channel, GIOCondition, gpointer) {
  gchar* text = nullptr;
  gsize length = 0;
  GIOStatus status = g_io_channel_read_line(channel, &text, &length, nullptr, nullptr);
  if (status == G_IO_STATUS_EOF || status == G_IO_STATUS_ERROR) {
    g_application_quit(g_application_get_default());
    return G_SOURCE_REMOVE;
  }
  std::string line(text ? text : "");
  g_free(text);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  if (!line.empty()) handle(line);
  return G_SOURCE_CONTINUE;
}

}  // namespace
}  // namespace tovra::desktop

int main(int argc, char** argv) {
  tovra::desktop::GtkShell the_shell;
  tovra::desktop::shell = &the_shell;
  the_shell.add_page_script(tovra::desktop::kErrorRecorder);
  the_shell.add_page_script(tovra::desktop::kNeverReturns);
  std::vector<std::string_view> args(argv + 1, argv + argc);
  const bool paints = !args.empty() && args[0] == "--report-paints";
  if (paints) {
    args.erase(args.begin());
    the_shell.add_page_script(tovra::desktop::kPaintWatch);
  }
  the_shell.after_setup([paints](tovra::desktop::GtkShell&) {
    if (paints) tovra::desktop::report_paints();
    GIOChannel* input = g_io_channel_unix_new(0);
    g_io_add_watch(input, GIOCondition(G_IO_IN | G_IO_HUP), tovra::desktop::on_input, nullptr);
    tovra::desktop::answer("ready");
  });
  // A test that looks at the splash itself keeps it up for as long as it
  // needs, however busy the machine, instead of the program's few seconds.
  tovra::desktop::SetupOptions setup;
  if (args.size() >= 2 && args[0] == "--splash-wait") {
    setup.splash_fallback = std::chrono::seconds(std::atoi(std::string(args[1]).c_str()));
    args.erase(args.begin(), args.begin() + 2);
  }
  std::string page;
  if (args.size() == 2 && args[0] == "--main-page") {
    page = args[1];
  } else {
    tovra::Result<tovra::desktop::LaunchArguments> launch = tovra::desktop::read_launch_arguments(args);
    if (!launch || launch->answer) {
      std::fprintf(stderr,
                   "usage: tovra-email-probe [--report-paints] [--splash-wait SECONDS] [--main-page PAGE | mailto:LINK]\n");
      return 2;
    }
    if (launch->compose) page = tovra::desktop::mailto_main_page(*launch->compose);
  }
  tovra::desktop::MainPageHost host(the_shell, page);
  return tovra::desktop::run(host, setup);
}
