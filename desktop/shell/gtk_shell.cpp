#include "gtk_shell.hpp"

#include <malloc.h>
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <deque>

#include "common/process_usage.hpp"
#include "app_scheme.hpp"
#include "asset_scheme.hpp"
#include "bridge_script.hpp"
#include "desktop_identity.hpp"
#include "dialogs.hpp"
#include "opener.hpp"
#include "page_watch.hpp"
#include "reply_value.hpp"
#include "reveal_target.hpp"
#include "setup.hpp"
#include "web_processes.hpp"

namespace tovra::desktop {

struct ShellWindow {
  GtkShell* shell = nullptr;
  std::string label;
  WindowDefinition definition;
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* content = nullptr;
  std::uint64_t page = 0;  // the document now shown, for the replies kept for it
  PageWatch watch;
  GCancellable* pings = nullptr;  // cancelled when the window goes
  // What the page keeps of its place ("plugin:page|keep"), null until it does.
  json::Value place;
  std::deque<PageWatch::Clock::time_point> losses;  // of the last minute
  guint reload = 0;  // a reload held back
  bool ended_stuck = false;  // its web process was ended here for not answering
  PageWatch::Stall stall = PageWatch::Stall::none;  // how, when it was
  bool ended_for_memory = false;  // ended here past web_process_bound()
  bool closing = false;  // the page asked for its window to close
  // The page's own address as it last gave it (a page may drop what it was
  // opened for from its address), loaded again after its process ends.
  std::string address;
};

namespace {

constexpr int kBadCallsKept = 64;
// How often replies a page stopped taking are looked at, while any are kept.
constexpr guint kLongRepliesSweepSeconds = 15;
// Said to a reply nobody will read, which WebKit still wants answered.
constexpr const char* kPageGone = "the page that asked for this answer has gone";
// How often the pages are looked at.
constexpr guint kPageWatchMilliseconds = 250;
// WebKit's own bound, kept beside the shell's (web_processes.hpp).
constexpr guint kWebProcessMegabytes = kWebProcessBytes >> 20;
constexpr double kMemoryPollSeconds = 1.0;
// The web processes are looked at once in this many looks at the pages.
constexpr unsigned kProcessLookEvery = 4;
// Past these shares of the limit WebKit lets go of its caches and collects
// the page's garbage (more eagerly past the second): a window left open then
// gives back what the large letters it showed took, instead of growing
// toward the limit.
constexpr double kReleaseShare = 0.15;
constexpr double kStrictReleaseShare = 0.25;
// A reply this long took memory worth giving back to the system.
constexpr std::size_t kLargeReplyBytes = std::size_t{1} << 20;
constexpr guint kGiveBackSeconds = 2;
// A page lost this often within a minute is loaded again only after a pause,
// so that one that fails at once does not take the machine over.
constexpr std::size_t kLossesBeforePause = 3;
constexpr guint kReloadPauseSeconds = 10;
// The most a page may keep of its place.
constexpr std::size_t kPlaceBytes = std::size_t{32} << 20;

std::string page_address(std::string_view page) { return std::string(kAppOrigin) + "/" + std::string(page); }

// The main, composer and message windows show the main page; splash and About
// are light pages of their own.
bool shows_main_page(const WindowDefinition& definition) { return definition.page.starts_with("index.html"); }

// A page's replies: {ok, value} as JSON text, which the bridge parses. Takes
// over the references to the reply and the context.
std::size_t send_reply(WebKitScriptMessageReply* reply, JSCContext* context, Answer answer,
                       LongReplies& long_replies, std::uint64_t page) {
  return hand_reply(context, std::move(answer), long_replies, page, [reply, context](JSCValue* value) {
    if (value) {
      webkit_script_message_reply_return_value(reply, value);
      g_object_unref(value);
    } else {
      webkit_script_message_reply_return_error_message(reply, kPageGone);
    }
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  });
}

gboolean deliver_script_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data) {
  auto* window = static_cast<ShellWindow*>(data);
  window->shell->on_script_message(*window, message, reply);
  return TRUE;
}

// Only our pages stay in a window; a link out goes to the opener when its
// scheme is one the opener may open.
gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(request);
  bool main_frame = type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
                    webkit_navigation_action_get_frame_name(action) == nullptr;
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri && is_app_address(uri) && main_frame) return FALSE;
  webkit_policy_decision_ignore(decision);
  if (uri && webkit_navigation_action_is_user_gesture(action) && opener_scope_allows(uri)) {
    (void)static_cast<ShellWindow*>(data)->shell->open_url(uri);
  }
  (void)view;
  return TRUE;
}

GtkWidget* refuse_new_view(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

// A new document, or none when the page's process ended: the replies kept
// for the one before are let go. Only a loaded page is watched.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* window = static_cast<ShellWindow*>(data);
  if (event == WEBKIT_LOAD_STARTED) window->watch.unloaded();
  if (event == WEBKIT_LOAD_COMMITTED) window->shell->new_page(*window);
  if (event == WEBKIT_LOAD_FINISHED) window->watch.loaded(PageWatch::Clock::now());
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* window = static_cast<ShellWindow*>(data);
  window->shell->page_lost(*window, reason);
}

void on_responsive_changed(WebKitWebView* view, GParamSpec*, gpointer data) {
  static_cast<ShellWindow*>(data)->watch.responsive(webkit_web_view_get_is_web_process_responsive(view),
                                                      PageWatch::Clock::now());
}

void on_uri_changed(WebKitWebView* view, GParamSpec*, gpointer data) {
  const char* uri = webkit_web_view_get_uri(view);
  if (uri && is_app_address(uri)) static_cast<ShellWindow*>(data)->address = uri;
}

// Whether a script the watch sent was answered: any answer counts, an error
// too; one cancelled is for a window that went.
using ScriptFinish = JSCValue* (*)(WebKitWebView*, GAsyncResult*, GError**);
bool script_answered(GObject* view, GAsyncResult* result, ScriptFinish finish) {
  GError* failure = nullptr;
  JSCValue* value = finish(WEBKIT_WEB_VIEW(view), result, &failure);
  const bool cancelled = failure && g_error_matches(failure, G_IO_ERROR, G_IO_ERROR_CANCELLED);
  if (value) g_object_unref(value);
  g_clear_error(&failure);
  return !cancelled;
}

void on_ping_answered(GObject* view, GAsyncResult* result, gpointer data) {
  if (script_answered(view, result, webkit_web_view_evaluate_javascript_finish)) {
    static_cast<ShellWindow*>(data)->watch.answered(PageWatch::Clock::now());
  }
}

// The user's action on a page: a frame is due.
gboolean on_user_action(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<ShellWindow*>(data)->watch.acted();
  return FALSE;
}

// The second animation frame from now runs only once the first has been
// presented: a page whose painters are stuck never gets there.
constexpr const char* kNextFrame =
    "await new Promise(done => requestAnimationFrame(() => requestAnimationFrame(done)))";

void on_frame_presented(GObject* view, GAsyncResult* result, gpointer data) {
  if (script_answered(view, result, webkit_web_view_call_async_javascript_function_finish)) {
    static_cast<ShellWindow*>(data)->watch.framed();
  }
}

// Whether the window can show a new frame: mapped and not minimised.
bool in_sight(const ShellWindow& window) {
  GtkWidget* widget = GTK_WIDGET(window.window);
  GdkWindow* gdk = gtk_widget_get_window(widget);
  return gtk_widget_is_drawable(GTK_WIDGET(window.view)) && gdk != nullptr &&
         (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED) == 0;
}

const char* loss_reason(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED: return "ended unexpectedly";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT: return "passed its memory limit";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API: return "was ended";
  }
  return "ended";
}

// The web processes of every window stop past kWebProcessMegabytes.
WebKitWebContext* new_web_context() {
  WebKitMemoryPressureSettings* memory = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(memory, kWebProcessMegabytes);
  webkit_memory_pressure_settings_set_kill_threshold(memory, 1.0);
  webkit_memory_pressure_settings_set_conservative_threshold(memory, kReleaseShare);
  webkit_memory_pressure_settings_set_strict_threshold(memory, kStrictReleaseShare);
  webkit_memory_pressure_settings_set_poll_interval(memory, kMemoryPollSeconds);
  auto* context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", memory, nullptr));
  webkit_memory_pressure_settings_free(memory);
  return context;
}

void on_destroy(GtkWidget*, gpointer data) {
  auto* window = static_cast<ShellWindow*>(data);
  window->shell->forget_window(window->label);
}

gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
  auto* window = static_cast<ShellWindow*>(data);
  return window->shell->page_closes_itself(*window) ? TRUE : FALSE;
}

struct PostedWork {
  std::function<void()> work;
};

gboolean run_posted(gpointer data) {
  static_cast<PostedWork*>(data)->work();
  return G_SOURCE_REMOVE;
}

}  // namespace

GtkShell::GtkShell() : main_thread_(std::this_thread::get_id()) {}

GtkShell::~GtkShell() {
  if (long_replies_sweep_ != 0) g_source_remove(long_replies_sweep_);
  if (page_watch_ != 0) g_source_remove(page_watch_);
  if (give_back_ != 0) g_source_remove(give_back_);
  menu_bar_.reset();
  if (web_context_) g_object_unref(web_context_);
  if (app_) g_object_unref(app_);
}

void GtkShell::post_to_main(std::function<void()> work) {
  if (std::this_thread::get_id() == main_thread_) {
    work();
    return;
  }
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run_posted, new PostedWork{std::move(work)},
                             [](gpointer data) { delete static_cast<PostedWork*>(data); });
}

int GtkShell::run(const AppContext& context, const std::string& invoke_key, const ShellHooks& hooks) {
  context_ = &context;
  invoke_key_ = invoke_key;
  hooks_ = hooks;
  main_thread_ = std::this_thread::get_id();
  claim_desktop_identity(context.identifier);
  app_ = gtk_application_new(context.identifier.c_str(), G_APPLICATION_NON_UNIQUE);
  g_signal_connect(app_, "activate", G_CALLBACK(+[](GApplication*, gpointer self) {
                     static_cast<GtkShell*>(self)->activate();
                   }), this);
  int code = g_application_run(G_APPLICATION(app_), 0, nullptr);
  return status_ != 0 ? status_ : code;
}

void GtkShell::activate() {
  web_context_ = new_web_context();
  register_app_scheme(web_context_);
  menu_bar_ = std::make_unique<MenuBar>(
      app_, [this](const std::string& id) { on_menu_item(id); }, [this](Predefined which) { on_predefined(which); });
  // The application holds itself while the start-up hook runs, so that a
  // failure can end the loop before any window has been shown.
  g_application_hold(G_APPLICATION(app_));
  set_default_window_icon(context_->identifier);
  for (const WindowDefinition& definition : context_->windows) make_window(definition);
  Status setup = hooks_.setup ? hooks_.setup() : Status{};
  if (!setup) {
    std::fprintf(stderr, "%s\n", setup_failure_line(setup.error()).c_str());
    status_ = 1;
    std::vector<GtkWidget*> made;
    for (auto& [label, window] : windows_) made.push_back(GTK_WIDGET(window->window));
    for (GtkWidget* widget : made) gtk_widget_destroy(widget);
    g_application_release(G_APPLICATION(app_));
    g_application_quit(G_APPLICATION(app_));
    return;
  }
  g_application_release(G_APPLICATION(app_));
  // The hidden windows are made ready to draw while still unmapped: each
  // page is laid out at its window's size as it loads, so showing the window
  // draws it at once instead of setting up its drawing and its whole layout
  // then. Not before the start-up hook: a window takes the menu bar the
  // application has when it is realized.
  for (auto& [label, window] : windows_) {
    if (!window->definition.visible) gtk_widget_realize(GTK_WIDGET(window->window));
  }
  page_watch_ = g_timeout_add(kPageWatchMilliseconds, +[](gpointer self) -> gboolean {
    static_cast<GtkShell*>(self)->watch_pages();
    return G_SOURCE_CONTINUE;
  }, this);
  if (after_setup_) after_setup_(*this);
}

void GtkShell::make_window(const WindowDefinition& definition) {
  auto record = std::make_unique<ShellWindow>();
  ShellWindow* window = record.get();
  window->shell = this;
  window->label = definition.label;
  window->definition = definition;
  window->page = next_page_++;
  window->window = GTK_WINDOW(gtk_application_window_new(app_));
  GtkWindow* gtk_window = window->window;
  gtk_window_set_title(gtk_window, definition.title.empty() ? context_->product_name.c_str() : definition.title.c_str());
  gtk_window_set_default_size(gtk_window, definition.width > 0 ? definition.width : 800,
                              definition.height > 0 ? definition.height : 600);
  if (definition.min_width > 0 || definition.min_height > 0) {
    GdkGeometry hints{};
    hints.min_width = definition.min_width;
    hints.min_height = definition.min_height;
    gtk_window_set_geometry_hints(gtk_window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_decorated(gtk_window, definition.decorations);
  gtk_window_set_resizable(gtk_window, definition.resizable);
  gtk_window_set_keep_above(gtk_window, definition.always_on_top);
  if (definition.centered) gtk_window_set_position(gtk_window, GTK_WIN_POS_CENTER);
  // The menu bar belongs to the program's working windows.
  bool menu_bar = definition.decorations && definition.label != kAboutWindow;
  gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(gtk_window), menu_bar);

  window->content = webkit_user_content_manager_new();
  {  // every window may call every command
    std::vector<std::string> scripts = {bridge_script(invoke_key_, definition.label)};
    scripts.insert(scripts.end(), page_scripts_.begin(), page_scripts_.end());
    std::string pattern = std::string(kAppOrigin) + "/*";
    const char* allow[] = {pattern.c_str(), nullptr};
    for (const std::string& script : scripts) {
      WebKitUserScript* user_script = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
      webkit_user_content_manager_add_script(window->content, user_script);
      webkit_user_script_unref(user_script);
    }
  }
  g_signal_connect(window->content, "script-message-with-reply-received::tovra", G_CALLBACK(deliver_script_message), window);
  webkit_user_content_manager_register_script_message_handler_with_reply(window->content,
                                                                          std::string(kMessageHandler).c_str(), nullptr);
  window->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_, "user-content-manager",
                                              window->content, nullptr));
  if (shows_main_page(definition)) theme_.paint_page_background(window->view);
  WebKitSettings* settings = webkit_web_view_get_settings(window->view);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  g_signal_connect(window->view, "decide-policy", G_CALLBACK(on_decide_policy), window);
  g_signal_connect(window->view, "create", G_CALLBACK(refuse_new_view), window);
  g_signal_connect(window->view, "load-changed", G_CALLBACK(on_load_changed), window);
  g_signal_connect(window->view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), window);
  g_signal_connect(window->view, "notify::is-web-process-responsive", G_CALLBACK(on_responsive_changed), window);
  for (const char* action : {"button-press-event", "key-press-event", "scroll-event"}) {
    g_signal_connect(window->view, action, G_CALLBACK(on_user_action), window);
  }
  g_signal_connect(window->view, "notify::uri", G_CALLBACK(on_uri_changed), window);
  window->pings = g_cancellable_new();
  gtk_container_add(GTK_CONTAINER(gtk_window), GTK_WIDGET(window->view));
  g_signal_connect(gtk_window, "destroy", G_CALLBACK(on_destroy), window);
  g_signal_connect(gtk_window, "delete-event", G_CALLBACK(on_delete_event), window);
  webkit_web_view_load_uri(window->view, page_address(definition.page).c_str());
  gtk_widget_show(GTK_WIDGET(window->view));
  if (definition.visible) gtk_widget_show(GTK_WIDGET(gtk_window));

  {
    std::lock_guard lock(labels_mutex_);
    labels_.insert(definition.label);
    pending_.erase(definition.label);
  }
  windows_[definition.label] = std::move(record);
}

// A page that is not answering cannot ask; its composer stays kept then, and
// is offered again as after a crash.
bool GtkShell::page_closes_itself(ShellWindow& window) {
  if (window.closing || !hooks_.holds_composer || !hooks_.holds_composer(window.label)) return false;
  const char* uri = webkit_web_view_get_uri(window.view);
  if (!uri || !is_app_address(uri) || !webkit_web_view_get_is_web_process_responsive(window.view)) return false;
  const std::string script = event_delivery_script("close-requested", "null");
  webkit_web_view_evaluate_javascript(window.view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  return true;
}

void GtkShell::forget_window(std::string label) {
  auto found = windows_.find(label);
  if (found == windows_.end()) return;
  ShellWindow& window = *found->second;
  // The view may still tell of its page while it is torn down.
  g_signal_handlers_disconnect_by_data(window.view, &window);
  g_cancellable_cancel(window.pings);
  g_object_unref(window.pings);
  if (window.reload != 0) g_source_remove(window.reload);
  web_processes_.forget(label);
  g_object_unref(found->second->content);
  const std::uint64_t page = found->second->page;
  windows_.erase(found);
  long_replies_.forget_page(page);
  std::lock_guard lock(labels_mutex_);
  labels_.erase(label);
}

void GtkShell::new_page(ShellWindow& window) {
  // A page committed may have a process of its own, or one lost may have gone.
  web_process_search_.changed();
  const std::uint64_t gone = window.page;
  window.page = next_page_++;
  long_replies_.forget_page(gone);
}

std::optional<json::Value> GtkShell::message_lost(ShellWindow& window, WebKitWebProcessTerminationReason reason) {
  const auto named = [&window](const char* key) -> std::optional<json::Value> {
    if (!window.place.is_object() || !window.place.contains(key) || !window.place[key].is_object()) return std::nullopt;
    return window.place[key];
  };
  std::optional<json::Value> laying = named("laying");
  std::optional<json::Value> message = laying ? laying : named("shown");
  if (!message) return std::nullopt;
  if (window.ended_stuck && window.stall == PageWatch::Stall::waited) {
    // A machine busy with other programs may hold up any letter that long:
    // the message pays only when its page waits it out a second time.
    return waited_out_.insert(json::compact(*message)).second ? std::nullopt : message;
  }
  // Ended by someone else while its message stood drawn: not the message's.
  if (!laying && !window.ended_stuck && !window.ended_for_memory && reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) {
    return std::nullopt;
  }
  return message;
}

void GtkShell::page_lost(ShellWindow& window, WebKitWebProcessTerminationReason reason) {
  window.watch.unloaded();
  new_page(window);
  web_processes_.forget(window.label);
  std::fprintf(stderr, "The page of window %s %s; it is loaded again\n", window.label.c_str(),
               window.ended_stuck           ? "stopped answering"
               : window.ended_for_memory ? "passed its memory limit"
                                         : loss_reason(reason));
  const std::optional<json::Value> lost = message_lost(window, reason);
  window.ended_stuck = false;
  window.ended_for_memory = false;
  window.stall = PageWatch::Stall::none;
  if (window.place.is_object()) window.place.erase("laying");
  window.watch.laying_out(false);
  if (lost && hooks_.layout_failed) hooks_.layout_failed(*lost);
  const auto now = PageWatch::Clock::now();
  while (!window.losses.empty() && now - window.losses.front() > std::chrono::minutes(1)) window.losses.pop_front();
  window.losses.push_back(now);
  if (window.reload != 0) return;
  // Not from inside WebKit's own signal.
  struct Reload {
    GtkShell* shell;
    ShellWindow* window;
  };
  auto* reload = new Reload{this, &window};
  const auto run = +[](gpointer data) -> gboolean {
    auto* which = static_cast<Reload*>(data);
    which->window->reload = 0;
    which->shell->reload_page(which->window->label);
    return G_SOURCE_REMOVE;
  };
  const auto done = +[](gpointer data) { delete static_cast<Reload*>(data); };
  window.reload = window.losses.size() >= kLossesBeforePause
                      ? g_timeout_add_seconds_full(G_PRIORITY_DEFAULT, kReloadPauseSeconds, run, reload, done)
                      : g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, run, reload, done);
}

void GtkShell::reload_page(const std::string& label) {
  auto found = windows_.find(label);
  if (found == windows_.end()) return;
  ShellWindow& window = *found->second;
  const std::string address = window.address.empty() ? page_address(window.definition.page) : window.address;
  webkit_web_view_load_uri(window.view, address.c_str());
}

void GtkShell::watch_web_processes() {
  std::vector<pid_t> running = web_process_search_.look();
  // A process being ended is nobody's any more, and is not ended twice.
  std::erase_if(ending_, [&running](pid_t pid) { return std::find(running.begin(), running.end(), pid) == running.end(); });
  std::erase_if(running, [this](pid_t pid) { return ending_.contains(pid); });
  std::vector<std::string> loaded;
  for (auto& [label, window] : windows_) {
    if (window->watch.watching()) loaded.push_back(label);
  }
  web_processes_.update(running, loaded);
  for (const auto& [pid, resident] : past_memory_bound(running, web_process_bound())) {
    ending_.insert(pid);
    const std::optional<std::string> label = web_processes_.holder(pid);
    auto found = label ? windows_.find(*label) : windows_.end();
    if (found == windows_.end()) {
      // WebKit tells the window it drew of the end.
      std::fprintf(stderr, "A web process took %zu MB; it is ended\n", resident >> 20);
      kill(pid, SIGKILL);
      continue;
    }
    std::fprintf(stderr, "The web process of window %s took %zu MB; it is ended\n", label->c_str(), resident >> 20);
    // Told by the process's end, like any other loss.
    found->second->watch.unloaded();
    found->second->ended_for_memory = true;
    webkit_web_view_terminate_web_process(found->second->view);
  }
  for (auto& [label, window] : windows_) {
    const std::optional<pid_t> pid = web_processes_.of(label);
    window->watch.processor_time(pid ? processor_time(*pid) : std::nullopt);
  }
}

void GtkShell::watch_pages() {
  if (page_looks_++ % kProcessLookEvery == 0) watch_web_processes();
  const auto now = PageWatch::Clock::now();
  for (auto& [label, window] : windows_) {
    if (const PageWatch::Stall stall = window->watch.stall(now); stall != PageWatch::Stall::none) {
      // Told by the process's end, like any other loss.
      window->watch.unloaded();
      window->ended_stuck = true;
      window->stall = stall;
      if (const std::optional<pid_t> pid = web_processes_.of(label)) ending_.insert(*pid);
      webkit_web_view_terminate_web_process(window->view);
      continue;
    }
    if (window->watch.ping_due(now)) {
      webkit_web_view_evaluate_javascript(window->view, "0", -1, nullptr, nullptr, window->pings, on_ping_answered,
                                          window.get());
    }
    if (!in_sight(*window)) {
      window->watch.hidden();
    } else if (window->watch.frame_due(now)) {
      webkit_web_view_call_async_javascript_function(window->view, kNextFrame, -1, nullptr, nullptr, nullptr,
                                                     window->pings, on_frame_presented, window.get());
    }
  }
}

bool GtkShell::page_shown(const std::string& label, std::uint64_t page) const {
  auto found = windows_.find(label);
  return found != windows_.end() && found->second->page == page;
}

void GtkShell::answer_page(const std::string& label, std::uint64_t page, WebKitScriptMessageReply* reply,
                           JSCContext* context, Answer answer) {
  if (!page_shown(label, page)) {
    // Nobody reads it: a long one is not kept.
    webkit_script_message_reply_return_error_message(reply, kPageGone);
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
    return;
  }
  if (send_reply(reply, context, std::move(answer), long_replies_, page) >= kLargeReplyBytes) give_memory_back_soon();
  if (long_replies_sweep_ != 0 || long_replies_.kept() == 0) return;
  long_replies_sweep_ = g_timeout_add_seconds(kLongRepliesSweepSeconds, +[](gpointer self) -> gboolean {
    auto* shell = static_cast<GtkShell*>(self);
    shell->long_replies_.expire();
    shell->give_memory_back_soon();
    if (shell->long_replies_.kept() != 0) return G_SOURCE_CONTINUE;
    shell->long_replies_sweep_ = 0;
    return G_SOURCE_REMOVE;
  }, this);
}

void GtkShell::give_memory_back_soon() {
  if (give_back_ != 0) return;
  give_back_ = g_timeout_add_seconds(kGiveBackSeconds, +[](gpointer self) -> gboolean {
    static_cast<GtkShell*>(self)->give_back_ = 0;
    // The letter's view, its JSON and its text were made on worker threads,
    // whose heaps the allocator keeps for themselves unless asked.
    malloc_trim(0);
    return G_SOURCE_REMOVE;
  }, this);
}

WebKitWebView* GtkShell::web_view(std::string_view label) {
  auto found = windows_.find(label);
  return found == windows_.end() ? nullptr : found->second->view;
}

GtkWindow* GtkShell::gtk_window(std::string_view label) {
  auto found = windows_.find(label);
  return found == windows_.end() ? nullptr : found->second->window;
}

const WindowDefinition* GtkShell::definition(std::string_view label) {
  auto found = windows_.find(label);
  return found == windows_.end() ? nullptr : &found->second->definition;
}

std::vector<std::string> GtkShell::window_labels() {
  std::vector<std::string> labels;
  for (auto& [label, window] : windows_) labels.push_back(label);
  return labels;
}

bool GtkShell::window_exists(std::string_view label) {
  std::lock_guard lock(labels_mutex_);
  return labels_.contains(label) || pending_.contains(label);
}

Status GtkShell::close_window(std::string_view label) {
  post_to_main([this, label = std::string(label)] {
    auto found = windows_.find(label);
    if (found != windows_.end()) gtk_window_close(found->second->window);
  });
  return {};
}

Status GtkShell::show_window(std::string_view label) {
  post_to_main([this, label = std::string(label)] {
    auto found = windows_.find(label);
    if (found != windows_.end()) gtk_widget_show(GTK_WIDGET(found->second->window));
  });
  return {};
}

Status GtkShell::focus_window(std::string_view label) {
  post_to_main([this, label = std::string(label)] {
    auto found = windows_.find(label);
    if (found != windows_.end()) gtk_window_present(found->second->window);
  });
  return {};
}

Status GtkShell::restore_window(std::string_view label) {
  post_to_main([this, label = std::string(label)] {
    auto found = windows_.find(label);
    if (found != windows_.end()) gtk_window_deiconify(found->second->window);
  });
  return {};
}

Status GtkShell::create_window(const WindowRequest& request) {
  {
    std::lock_guard lock(labels_mutex_);
    if (labels_.contains(request.label) || pending_.contains(request.label)) {
      return fail("a window labelled " + request.label + " already exists");
    }
    pending_.insert(request.label);
  }
  WindowDefinition definition;
  definition.label = request.label;
  definition.page = request.page;
  definition.title = request.title;
  definition.width = request.width;
  definition.height = request.height;
  definition.resizable = request.resizable;
  definition.min_width = request.min_width;
  definition.min_height = request.min_height;
  definition.centered = true;
  post_to_main([this, definition] {
    make_window(definition);
    gtk_window_present(windows_[definition.label]->window);
  });
  return {};
}

Status GtkShell::emit_to_all(std::string_view event, const json::Value& payload) {
  std::string script = event_delivery_script(event, json::compact(payload));
  post_to_main([this, script] {
    for (auto& [label, window] : windows_) {
      if (!window_granted(label)) continue;
      const char* uri = webkit_web_view_get_uri(window->view);
      if (!uri || !is_app_address(uri)) continue;
      webkit_web_view_evaluate_javascript(window->view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    }
  });
  return {};
}

Status GtkShell::set_menu(const Menu& menu) {
  post_to_main([this, menu] {
    if (menu_bar_) menu_bar_->set(menu);
  });
  return {};
}

void GtkShell::follow_theme(std::string_view preference) {
  post_to_main([this, preference = std::string(preference)] {
    theme_.follow(preference);
    for (auto& [label, window] : windows_) {
      if (shows_main_page(window->definition)) theme_.paint_page_background(window->view);
    }
  });
}

GtkWindow* GtkShell::focused_window() {
  return app_ ? gtk_application_get_active_window(app_) : nullptr;
}

void GtkShell::ask(const MessageDialog& dialog, std::function<void(bool)> answered) {
  post_to_main([this, dialog, answered = std::move(answered)]() mutable {
    show_message_dialog(focused_window(), dialog, std::move(answered));
  });
}

void GtkShell::pick_file(const FileDialog& dialog, std::function<void(std::optional<std::string>)> picked) {
  post_to_main([this, dialog, picked = std::move(picked)]() mutable {
    show_file_chooser(focused_window(), dialog, std::move(picked));
  });
}

Status GtkShell::open_url(const std::string& url) {
  if (!opener_scope_allows(url)) return fail("Not allowed to open " + url);
  return open_with_default_handler(url);
}

Status GtkShell::reveal_path(const std::string& path) {
  auto target = file_to_reveal(path);
  if (!target) return std::move(target).take_error();
  return reveal_in_file_manager(*target);
}

void GtkShell::on_menu_item(const std::string& id) {
  if (hooks_.menu_clicked) hooks_.menu_clicked(id);
}

void GtkShell::on_predefined(Predefined which) {
  GtkWindow* window = focused_window();
  WebKitWebView* view = nullptr;
  for (auto& [label, record] : windows_) {
    if (record->window == window) view = record->view;
  }
  switch (which) {
    case Predefined::quit: g_application_quit(G_APPLICATION(app_)); return;
    case Predefined::close_window: if (window) gtk_window_close(window); return;
    case Predefined::minimize: if (window) gtk_window_iconify(window); return;
    case Predefined::maximize:
      if (window) gtk_window_is_maximized(window) ? gtk_window_unmaximize(window) : gtk_window_maximize(window);
      return;
    case Predefined::undo: if (view) webkit_web_view_execute_editing_command(view, WEBKIT_EDITING_COMMAND_UNDO); return;
    case Predefined::redo: if (view) webkit_web_view_execute_editing_command(view, WEBKIT_EDITING_COMMAND_REDO); return;
    case Predefined::cut: if (view) webkit_web_view_execute_editing_command(view, WEBKIT_EDITING_COMMAND_CUT); return;
    case Predefined::copy: if (view) webkit_web_view_execute_editing_command(view, WEBKIT_EDITING_COMMAND_COPY); return;
    case Predefined::paste: if (view) webkit_web_view_execute_editing_command(view, WEBKIT_EDITING_COMMAND_PASTE); return;
    case Predefined::select_all:
      if (view) webkit_web_view_execute_editing_command(view, WEBKIT_EDITING_COMMAND_SELECT_ALL);
      return;
    case Predefined::none:
    case Predefined::hide:
    case Predefined::hide_others: return;
  }
}

void GtkShell::on_script_message(ShellWindow& window, JSCValue* message, WebKitScriptMessageReply* reply) {
  static std::vector<WebKitScriptMessageReply*> unanswered;
  // A page that calls is not stuck: it is asked nothing while it works.
  window.watch.heard_from(PageWatch::Clock::now());
  const char* uri = webkit_web_view_get_uri(window.view);
  // The bridge posts its call as JSON text.
  Result<json::Value> parsed = fail("not a call");
  if (jsc_value_is_string(message)) {
    char* text = jsc_value_to_string(message);
    if (text) parsed = json::parse_strict(text);
    g_free(text);
  }
  bool well_formed = parsed && parsed.value().is_object() && parsed.value().contains("key") &&
                     parsed.value()["key"].is_string() && parsed.value().contains("cmd") &&
                     parsed.value()["cmd"].is_string();
  bool key_ok = well_formed && invoke_key_matches(invoke_key_, parsed.value()["key"].get<std::string>());
  if (!key_ok || !uri || !is_app_address(uri)) {
    // Left unanswered: the reply is kept (a few of them) so the page's
    // promise never settles.
    std::fprintf(stderr, "Refused a call from window %s: its invoke key is missing or wrong\n", window.label.c_str());
    if (unanswered.size() >= kBadCallsKept) {
      webkit_script_message_reply_unref(unanswered.front());
      unanswered.erase(unanswered.begin());
    }
    unanswered.push_back(webkit_script_message_reply_ref(reply));
    return;
  }
  json::Value& call = parsed.value();
  std::string name = call["cmd"].get<std::string>();
  json::Value args = call.contains("args") ? call["args"] : json::Value::object();
  if (name == kReplyPartCall) {
    // The part goes as the text it is, not inside {ok, value}.
    JSCValue* part = reply_part_value(jsc_value_get_context(message), long_replies_, window.page, args);
    if (part) {
      webkit_script_message_reply_return_value(reply, part);
      g_object_unref(part);
    } else {
      webkit_script_message_reply_return_error_message(reply, "that answer is no longer kept");
    }
    return;
  }
  JSCContext* context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)));
  webkit_script_message_reply_ref(reply);
  ReplyChannel channel = [this, reply, context, label = window.label, page = window.page](Answer answer) {
    post_to_main([this, reply, context, label, page, answer = std::move(answer)]() mutable {
      answer_page(label, page, reply, context, std::move(answer));
    });
  };
  if (name.starts_with("plugin:")) {
    if (!plugin_call(window, name, args, channel)) channel(Answer{false, json::Value(command_not_found(name))});
    return;
  }
  if (hooks_.invoke) {
    hooks_.invoke(Call{name, std::move(args), std::move(channel)});
  } else {
    channel(Answer{false, json::Value(command_not_found(name))});
  }
}

bool GtkShell::plugin_call(ShellWindow& window, const std::string& name, const json::Value& args, ReplyChannel reply) {
  auto text = [&args](const char* key) {
    return args.is_object() && args.contains(key) && args[key].is_string() ? args[key].get<std::string>() : std::string();
  };
  auto flag = [&args](const char* key) {
    return args.is_object() && args.contains(key) && args[key].is_boolean() && args[key].get<bool>();
  };
  if (name == "plugin:page|keep") {
    const bool fits = args.is_object() && json::compact(args).size() <= kPlaceBytes;
    const auto names = [&window](const char* key) {
      return window.place.is_object() && window.place.contains(key) && window.place[key].is_object();
    };
    const bool was_laying = names("laying");
    if (fits) window.place = args;
    window.watch.laying_out(names("laying"));
    window.watch.showing_message(names("shown"));
    if (was_laying && !names("laying") && names("shown") && hooks_.message_drawn) {
      hooks_.message_drawn(window.place["shown"]);
    }
    reply(fits ? Answer{true, json::Value()} : Answer{false, json::Value("that place is too large to keep")});
    return true;
  }
  if (name == "plugin:page|kept") {
    reply(Answer{true, window.place});
    return true;
  }
  if (name == "plugin:window|close") {
    window.closing = true;
    (void)close_window(window.label);
    reply(Answer{true, json::Value()});
    return true;
  }
  if (!window_granted(window.label)) {
    reply(Answer{false, json::Value("Window " + window.label + " is not allowed to use " + name)});
    return true;
  }
  if (name == "plugin:dialog|ask" || name == "plugin:dialog|message") {
    MessageDialog dialog;
    dialog.title = text("title");
    dialog.message = text("message");
    std::string kind = text("kind");
    dialog.kind = kind == "error" ? MessageDialog::Kind::error
                  : kind == "warning" ? MessageDialog::Kind::warning
                                      : MessageDialog::Kind::info;
    dialog.buttons = name == "plugin:dialog|ask" ? MessageDialog::Buttons::yes_no : MessageDialog::Buttons::ok;
    ask(dialog, [reply](bool yes) { reply(Answer{true, json::Value(yes)}); });
    return true;
  }
  if (name == "plugin:dialog|open" || name == "plugin:dialog|save") {
    FileDialog dialog;
    dialog.title = text("title");
    dialog.default_path = text("defaultPath");
    dialog.folders = flag("directory");
    dialog.save = name == "plugin:dialog|save";
    pick_file(dialog, [reply](std::optional<std::string> path) {
      reply(Answer{true, path ? json::Value(*path) : json::Value()});
    });
    return true;
  }
  if (name == "plugin:opener|open_url" || name == "plugin:opener|reveal_item_in_dir") {
    Status done = name == "plugin:opener|open_url" ? open_url(text("url")) : reveal_path(text("path"));
    reply(done ? Answer{true, json::Value()} : Answer{false, json::Value(done.error())});
    return true;
  }
  return false;
}

}  // namespace tovra::desktop
