#include "pdf_printer.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>

namespace tovra::desktop {
namespace {

// A page that the sanitizers slow down on a loaded machine still prints in
// seconds; a print that never ends must not hold the command for ever.
constexpr auto kPrintLimit = std::chrono::seconds(90);

// Nothing loads but the page's own styles and data: images and fonts. The
// view is made with it, as if every page came with it as a header, so the
// policy holds whatever the page's markup looks like.
constexpr const char* kPolicy = "default-src 'none'; style-src 'unsafe-inline'; img-src data:; font-src data:";

// A folder of its own for each print, removed afterwards.
struct PrintFolder {
  std::filesystem::path path;
  PrintFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tovra-pdf-XXXXXX").string();
    if (::mkdtemp(pattern.data())) path = pattern;
  }
  ~PrintFolder() {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
  }
};

struct PrintJob {
  std::string html;
  PdfPageSetup page;
  std::filesystem::path output;
  std::promise<Result<std::string>> done;
  bool finished = false;
  bool printing = false;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  std::function<void()> ended;  // tells the engine, once the result is set
};

// GTK's printing to a file adds the file to the user's recently used files,
// after a file query of its own that ends some time after the print; the
// temporary files of a print have no place there. The setting is off while
// any print runs and for a while after the last (main thread only).
constexpr guint kRecentFilesPause = 5;  // seconds
int prints_running = 0;
gboolean recent_files_before = TRUE;

void hide_from_recent_files() {
  if (prints_running++ > 0) return;
  GtkSettings* settings = gtk_settings_get_default();
  g_object_get(settings, "gtk-recent-files-enabled", &recent_files_before, nullptr);
  g_object_set(settings, "gtk-recent-files-enabled", FALSE, nullptr);
}

void show_in_recent_files_again() {
  g_timeout_add_seconds(kRecentFilesPause, [](gpointer) {
    if (--prints_running == 0) {
      g_object_set(gtk_settings_get_default(), "gtk-recent-files-enabled", recent_files_before, nullptr);
    }
    return G_SOURCE_REMOVE;
  }, nullptr);
}

void finish(PrintJob* job, Result<std::string> result) {
  if (job->finished) return;
  job->finished = true;
  if (job->printing) show_in_recent_files_again();
  job->done.set_value(std::move(result));
  // The view goes once the current signal has returned.
  GtkWidget* window = job->window;
  job->window = nullptr;
  if (window) {
    g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, [](gpointer data) {
      gtk_widget_destroy(GTK_WIDGET(data));
      return G_SOURCE_REMOVE;
    }, window, nullptr);
  }
  if (job->ended) job->ended();
}

Result<std::string> read_output(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail("the printed file is missing");
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!bytes.starts_with("%PDF")) return fail("the printed file is not a PDF");
  return bytes;
}

GtkPageSetup* page_setup(const PdfPageSetup& page) {
  GtkPageSetup* setup = gtk_page_setup_new();
  GtkPaperSize* paper = gtk_paper_size_new_custom("tovra-page", "Page", page.width_pt, page.height_pt, GTK_UNIT_POINTS);
  gtk_page_setup_set_paper_size(setup, paper);
  gtk_paper_size_free(paper);
  gtk_page_setup_set_orientation(setup, GTK_PAGE_ORIENTATION_PORTRAIT);
  gtk_page_setup_set_top_margin(setup, page.margin_pt, GTK_UNIT_POINTS);
  gtk_page_setup_set_bottom_margin(setup, page.margin_pt, GTK_UNIT_POINTS);
  gtk_page_setup_set_left_margin(setup, page.margin_pt, GTK_UNIT_POINTS);
  gtk_page_setup_set_right_margin(setup, page.margin_pt, GTK_UNIT_POINTS);
  return setup;
}

using JobRef = std::shared_ptr<PrintJob>;

// Signal data that keeps the job alive for as long as the handler is connected.
gpointer hold(const JobRef& job) { return new JobRef(job); }
void release(gpointer data, GClosure*) { delete static_cast<JobRef*>(data); }
PrintJob* job_of(gpointer data) { return static_cast<JobRef*>(data)->get(); }

void print_page(PrintJob* job, const JobRef& ref) {
  WebKitPrintOperation* operation = webkit_print_operation_new(job->view);
  GtkPrintSettings* settings = gtk_print_settings_new();
  gtk_print_settings_set_printer(settings, "Print to File");
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
  gchar* uri = g_filename_to_uri(job->output.c_str(), nullptr, nullptr);
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
  g_free(uri);
  GtkPageSetup* setup = page_setup(job->page);
  webkit_print_operation_set_print_settings(operation, settings);
  webkit_print_operation_set_page_setup(operation, setup);
  g_object_unref(settings);
  g_object_unref(setup);
  g_signal_connect_data(operation, "failed", G_CALLBACK(+[](WebKitPrintOperation*, GError* error, gpointer data) {
    finish(job_of(data), fail(error ? error->message : "printing failed"));
  }), hold(ref), release, GConnectFlags(0));
  g_signal_connect_data(operation, "finished", G_CALLBACK(+[](WebKitPrintOperation* op, gpointer data) {
    PrintJob* printed = job_of(data);
    finish(printed, read_output(printed->output));
    g_object_unref(op);
  }), hold(ref), release, GConnectFlags(0));
  hide_from_recent_files();
  job->printing = true;
  webkit_print_operation_print(operation);
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event == WEBKIT_LOAD_FINISHED) print_page(job_of(data), *static_cast<JobRef*>(data));
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, gpointer data) {
  finish(job_of(data), fail(std::string("the page could not be laid out: ") +
                            (error ? error->message : "unknown error")));
  return TRUE;
}

}  // namespace

// The web context of every print: ephemeral (nothing kept on disk), made
// for the first print and kept while prints follow one another, so they find
// its processes running; `kept` after the last one it goes, and its network
// process with it.
struct WebKitPdfPrinter::Engine : std::enable_shared_from_this<Engine> {
  explicit Engine(std::chrono::milliseconds kept_for) : kept(kept_for) {}
  ~Engine() {
    if (release_timer) g_source_remove(release_timer);
    if (context) g_object_unref(context);
  }

  const std::chrono::milliseconds kept;
  WebKitWebContext* context = nullptr;
  int running = 0;
  guint release_timer = 0;

  void job_started() {
    ++running;
    if (release_timer) g_source_remove(release_timer);
    release_timer = 0;
  }

  void job_ended() {
    if (--running > 0) return;
    release_timer = g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(kept.count()),
        [](gpointer data) {
          if (auto engine = static_cast<std::weak_ptr<Engine>*>(data)->lock()) engine->end_context();
          return G_SOURCE_REMOVE;
        },
        new std::weak_ptr<Engine>(weak_from_this()), [](gpointer data) { delete static_cast<std::weak_ptr<Engine>*>(data); });
  }

  void end_context() {
    release_timer = 0;
    if (running > 0 || !context) return;
    g_object_unref(context);
    context = nullptr;
  }

  WebKitWebView* new_view() {
    if (!context) context = webkit_web_context_new_ephemeral();
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_javascript(settings, FALSE);
    webkit_settings_set_enable_javascript_markup(settings, FALSE);
    webkit_settings_set_auto_load_images(settings, TRUE);
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings,
                                              "default-content-security-policy", kPolicy, nullptr));
    g_object_unref(settings);
    return view;
  }

  void start(const JobRef& job) {
    job_started();
    job->ended = [engine = weak_from_this()] {
      if (auto alive = engine.lock()) alive->job_ended();
    };
    job->window = gtk_offscreen_window_new();
    job->view = new_view();
    gtk_window_set_default_size(GTK_WINDOW(job->window), 800, 1000);
    gtk_container_add(GTK_CONTAINER(job->window), GTK_WIDGET(job->view));
    gtk_widget_show_all(job->window);
    g_signal_connect_data(job->view, "load-changed", G_CALLBACK(on_load_changed), hold(job), release, GConnectFlags(0));
    g_signal_connect_data(job->view, "load-failed", G_CALLBACK(on_load_failed), hold(job), release, GConnectFlags(0));
    webkit_web_view_load_html(job->view, job->html.c_str(), "about:blank");
  }
};

WebKitPdfPrinter::WebKitPdfPrinter(std::function<void(std::function<void()>)> post,
                                   std::chrono::milliseconds engine_kept)
    : post_(std::move(post)), main_thread_(std::this_thread::get_id()), engine_(std::make_shared<Engine>(engine_kept)) {}

WebKitPdfPrinter::~WebKitPdfPrinter() = default;

Result<std::string> WebKitPdfPrinter::render(std::string_view html, const PdfPageSetup& page) {
  PrintFolder folder;
  if (folder.path.empty()) return fail("could not make a folder to print in");
  // Shared with the main loop's handlers: a print that outlives its wait
  // still ends there.
  auto job = std::make_shared<PrintJob>();
  job->html = std::string(html);
  job->page = page;
  job->output = folder.path / "page.pdf";
  std::future<Result<std::string>> done = job->done.get_future();
  post_([engine = engine_, job] { engine->start(job); });
  if (std::this_thread::get_id() == main_thread_) {
    const auto limit = std::chrono::steady_clock::now() + kPrintLimit;
    while (done.wait_for(std::chrono::seconds(0)) != std::future_status::ready &&
           std::chrono::steady_clock::now() < limit) {
      g_main_context_iteration(nullptr, TRUE);
    }
  }
  if (done.wait_for(kPrintLimit) != std::future_status::ready) return fail("printing did not finish");
  return done.get();
}

}  // namespace tovra::desktop
