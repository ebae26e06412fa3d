// Opening hostile message bodies in the page: each shape of markup that once
// froze the window (cells spanning thousands of rows, one element with
// thousands of attributes, a letter under thousands of combining marks, a
// list of a quarter of a million items, runs of bidirectional controls, grid
// spans, reflections, columns, font lists, embeddings between letters,
// images declaring gigapixels, SVG images fanning out to millions of shapes) at
// 10 KB, 100 KB and 1 MB. One open is the sanitiser's work on the body and
// the page's: WebKitGTK showing the result with the page's own styles.css
// and mail-body.js, as the reading pane does, until it is laid out and a
// frame painted. The figure is the time per byte at each size against that
// at 10 KB in the same run; the target is at most 2x, and every 1 MB shape
// open within 2 s.
//
// Usage: bench-hostile-markup [rounds]   (default 3; needs a display, e.g. xvfb-run)

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "asset_scheme.hpp"
#include "sanitize/conversions.hpp"
#include "sanitize/sanitize_html.hpp"

namespace {

using tovra::bench::Clock;
using tovra::bench::die;
using tovra::bench::median;
using tovra::bench::ms_since;

constexpr std::string_view kPagePath = "/bench-reading-pane.html";
// The reading pane's paper, filled by the page's own code; link handling is
// the one part of the pane left out (it needs the bridge).
constexpr std::string_view kPage = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><link rel="stylesheet" href="styles.css"></head>
<body><div id="reader-content"><div class="paper"></div></div>
<script>const Links = { interceptLinks() {} };</script>
<script src="js/mail-body.js"></script></body></html>)";

// One open may take this long before the page counts as frozen.
constexpr double kGiveUpMs = 60000;

// Fills the paper and waits until it is laid out and a frame drawn.
constexpr std::string_view kShow = R"js(
const paper = document.querySelector('.paper');
MailBody.showMailBody(paper, html);
paper.getBoundingClientRect();
await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
return paper.scrollHeight;)js";

struct Shape {
  const char* name;
  bool plain_text;                             // a text/plain body
  std::function<std::string(std::size_t)> make;  // a body of about that many bytes
};

std::string repeated(std::string_view head, std::string_view piece, std::size_t bytes) {
  std::string out(head);
  while (out.size() < bytes) out += piece;
  return out;
}

std::string many_attributes(std::size_t bytes) {
  std::string out = "<div";
  for (std::size_t i = 0; out.size() < bytes; ++i) out += " a" + std::to_string(i) + "=1";
  return out + ">x</div>";
}

// Images whose shapes each draw the one before ten times, seven levels deep.
std::string svg_images(std::size_t bytes) {
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\"><defs><rect id=\"l0\" width=\"1\" height=\"1\"/>";
  for (int level = 1; level <= 7; ++level) {
    svg += "<g id=\"l" + std::to_string(level) + "\">";
    for (int use = 0; use < 10; ++use) svg += "<use href=\"#l" + std::to_string(level - 1) + "\"/>";
    svg += "</g>";
  }
  svg += "</defs><use href=\"#l7\"/></svg>";
  return repeated("", "<img src='data:image/svg+xml," + svg + "'>", bytes);
}

const std::vector<Shape>& shapes() {
  static const std::vector<Shape> list = {
      {"A cells spanning 1000 columns and 65534 rows", false,
       [](std::size_t n) { return repeated("<table>", "<tr><td colspan=1000 rowspan=65534>x</td></tr>", n); }},
      {"B rows each spanning to the table's end", false,
       [](std::size_t n) { return repeated("<table>", "<tr><td rowspan=0>x</td></tr>", n); }},
      {"C one element with distinct attributes", false, many_attributes},
      {"D one letter under combining marks", false, [](std::size_t n) { return repeated("a", "\u0301", n); }},
      {"E letters under 40 marks each", false,
       [](std::size_t n) { return repeated("", "a\u0301\u0301\u0301\u0301\u0301\u0301\u0301\u0301\u0301\u0301"
                                               "\u0301\u0301\u0301\u0301\u0301\u0301\u0301\u0301\u0301\u0301"
                                               "\u0301\u0301\u0301\u0301\u0301\u0301\u0301\u0301\u0301\u0301"
                                               "\u0301\u0301\u0301\u0301\u0301\u0301\u0301\u0301\u0301\u0301", n); }},
      {"F plain text: one letter under marks", true, [](std::size_t n) { return repeated("a", "\u0301", n); }},
      {"G a flat list", false, [](std::size_t n) { return repeated("<ul>", "<li>x", n); }},
      {"H a flat table", false, [](std::size_t n) { return repeated("<table>", "<tr><td>x", n); }},
      {"I bidirectional controls", false, [](std::size_t n) { return repeated("x", "\u202E\u2067", n); }},
      {"J plain text: lines of one letter", true, [](std::size_t n) { return repeated("", "x\n", n); }},
      {"K grid cells spanning a million rows and columns", false,
       [](std::size_t n) {
         return repeated("", "<div style=\"display:grid\"><span style=\"grid-row:span 1000000;"
                             "grid-column:span 1000000\">x</span></div>", n);
       }},
      {"L nested reflections", false,
       [](std::size_t n) { return repeated("", "<div style=\"-webkit-box-reflect:below 0\">x", n); }},
      {"M nested boxes of a million columns", false,
       [](std::size_t n) { return repeated("", "<div style=\"column-count:1000000;column-width:1px\">x", n); }},
      {"N a long font list", false,
       [](std::size_t n) { return repeated("<p style=\"font-family:", "f,", n) + "serif\">x</p>"; }},
      {"O embeddings and isolates between letters", false,
       [](std::size_t n) { return repeated("<p>", "a\u202Bb\u2066", n); }},
      {"P PNGs declaring 20,000 x 20,000 pixels", false,
       [](std::size_t n) {
         return repeated("", "<img src=\"data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAATiAAAE4gCAYAAAAAAAAA\">", n);
       }},
      {"Q SVG images of ten million shapes", false, svg_images},
  };
  return list;
}

struct Page {
  WebKitWebView* view = nullptr;
  bool loaded = false;
};

void serve(WebKitURISchemeRequest* request, gpointer) {
  static const std::string address = std::string(tovra::bench::kAppOrigin) + std::string(kPagePath);
  tovra::bench::serve_page_or_asset(request, address, std::string(kPage));
}

// Runs the main loop until `done` or the deadline; false at the deadline.
bool run_until(const bool& done, double deadline_ms) {
  const Clock::time_point start = Clock::now();
  while (!done) {
    if (ms_since(start) > deadline_ms) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(200);
  }
  return true;
}

void load(Page& page) {
  page.loaded = false;
  webkit_web_view_load_uri(page.view, (std::string(tovra::bench::kAppOrigin) + std::string(kPagePath)).c_str());
  if (!run_until(page.loaded, kGiveUpMs)) die("the bench page did not load");
}

// Sanitises the body and shows it; the milliseconds until painted, or
// nothing when the page gave no answer in time (it is then started again).
std::optional<double> open(Page& page, const Shape& shape, const std::string& body) {
  const Clock::time_point start = Clock::now();
  const std::string html = shape.plain_text ? tovra::plain_text_to_html(body)
                                            : tovra::sanitize_html(body, tovra::RenderOptions{}).html;
  // Kept on the heap: a page that gave no answer in time may still answer.
  struct Call {
    bool done = false;
    bool failed = false;
    bool abandoned = false;
  };
  auto* call = new Call;
  GVariantDict arguments;
  g_variant_dict_init(&arguments, nullptr);
  g_variant_dict_insert(&arguments, "html", "s", html.c_str());
  webkit_web_view_call_async_javascript_function(
      page.view, kShow.data(), static_cast<gssize>(kShow.size()), g_variant_dict_end(&arguments), nullptr, nullptr,
      nullptr,
      [](GObject* view, GAsyncResult* result, gpointer data) {
        auto* call = static_cast<Call*>(data);
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
        if (value != nullptr) g_object_unref(value);
        if (error != nullptr) {
          if (!call->abandoned) std::fprintf(stderr, "the page failed: %s\n", error->message);
          g_error_free(error);
          call->failed = true;
        }
        call->done = true;
        if (call->abandoned) delete call;
      },
      call);
  if (!run_until(call->done, kGiveUpMs)) {
    call->abandoned = true;
    webkit_web_view_terminate_web_process(page.view);
    load(page);
    return std::nullopt;
  }
  const double ms = ms_since(start);
  const bool failed = call->failed;
  delete call;
  if (failed) die("showing a body failed");
  return ms;
}

std::string seconds(std::optional<double> ms) {
  char text[32];
  if (!ms) return "over " + std::to_string(static_cast<int>(kGiveUpMs / 1000)) + " s";
  std::snprintf(text, sizeof text, "%.2f s", *ms / 1000);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(context, "tovra", serve, nullptr, nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1240, 820);
  Page page;
  page.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
  g_signal_connect(page.view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                     if (event == WEBKIT_LOAD_FINISHED) static_cast<Page*>(data)->loaded = true;
                   }), &page);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(page.view));
  gtk_widget_show_all(window);
  load(page);

  const std::size_t sizes[] = {10 * 1024, 100 * 1024, 1024 * 1024};
  std::printf("%-48s %10s %10s %10s %12s %12s\n", "shape", "10 KB", "100 KB", "1 MB", "100 KB/byte", "1 MB/byte");
  bool all_met = true;
  for (const Shape& shape : shapes()) {
    std::optional<double> times[3];
    for (int s = 0; s < 3; ++s) {
      const std::string body = shape.make(sizes[s]);
      std::vector<double> runs;
      for (int r = 0; r < rounds; ++r) {
        const std::optional<double> ms = open(page, shape, body);
        if (!ms) break;
        runs.push_back(*ms);
      }
      if (runs.size() == static_cast<std::size_t>(rounds)) times[s] = median(runs);
    }
    const auto ratio = [&](int s) -> std::string {
      if (!times[0] || !times[s]) return "-";
      char text[32];
      const double per_byte = (*times[s] / sizes[s]) / (*times[0] / sizes[0]);
      std::snprintf(text, sizeof text, "%.2fx", per_byte);
      if (per_byte > 2) all_met = false;
      return text;
    };
    if (!times[2] || *times[2] > 2000) all_met = false;
    const std::string r1 = ratio(1);
    const std::string r2 = ratio(2);
    std::printf("%-48s %10s %10s %10s %12s %12s\n", shape.name, seconds(times[0]).c_str(), seconds(times[1]).c_str(),
                seconds(times[2]).c_str(), r1.c_str(), r2.c_str());
    std::fflush(stdout);
  }
  std::printf("target (time per byte at most 2x that at 10 KB, every 1 MB shape within 2 s): %s\n",
              all_met ? "met" : "NOT met");
  return 0;
}
