#pragma once
// The windowing shell on GTK 3 and WebKitGTK: one web context serving the
// embedded front end on the app scheme, a window with one web view per label,
// the bridge user script and its script-message handler, the menu bar, the
// native dialogs and the opener.
//
// Every window's page is watched (page_watch.hpp): a web process that stops
// answering is ended, and one that ends for any reason (a crash, past its
// memory limit, ended here) has its page loaded again where it was. The page
// keeps its place with the shell as it changes ("plugin:page|keep"), asks for
// it again once loaded ("plugin:page|kept"), and names the message it is
// about to lay out in it and the message it shows. The message being laid
// out is reported to the application (ShellHooks::layout_failed) when the
// page is lost before it was drawn; the message shown, when the page is lost
// after that to its own doing: it stopped answering by its own work, passed
// its memory bound or crashed. A message the page has drawn once laid out is
// reported too (ShellHooks::message_drawn). A page that only waited out the longest limit
// (a busy machine, perhaps) costs its message that only the second time.
//
// Window work always happens on the main thread: calls from other threads
// are posted there, in order.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "chrome_theme.hpp"
#include "long_replies.hpp"
#include "menu_bar.hpp"
#include "pdf_printer.hpp"
#include "run.hpp"
#include "web_processes.hpp"

namespace tovra::desktop {

struct ShellWindow;

class GtkShell : public Shell, public ShellHost {
 public:
  GtkShell();
  ~GtkShell() override;

  Shell& shell() override { return *this; }
  int run(const AppContext& context, const std::string& invoke_key, const ShellHooks& hooks) override;

  bool window_exists(std::string_view label) override;
  Status close_window(std::string_view label) override;
  Status show_window(std::string_view label) override;
  Status focus_window(std::string_view label) override;
  Status restore_window(std::string_view label) override;
  Status create_window(const WindowRequest& request) override;
  Status emit_to_all(std::string_view event, const json::Value& payload) override;
  Status set_menu(const Menu& menu) override;
  void follow_theme(std::string_view preference) override;
  void ask(const MessageDialog& dialog, std::function<void(bool)> answered) override;
  void pick_file(const FileDialog& dialog, std::function<void(std::optional<std::string>)> picked) override;
  Status open_url(const std::string& url) override;
  Status reveal_path(const std::string& path) override;
  void post_to_main(std::function<void()> work) override;
  PdfRenderer* pdf_renderer() override { return &pdf_printer_; }

  // For the test probe (main thread only): a window's toolkit objects and
  // the definition it was made from, or null; the labels of every window.
  WebKitWebView* web_view(std::string_view label);
  GtkWindow* gtk_window(std::string_view label);
  const WindowDefinition* definition(std::string_view label);
  std::vector<std::string> window_labels();
  const ShellHooks& hooks() const { return hooks_; }
  const LongReplies& long_replies() const { return long_replies_; }
  // Called on the main thread once setup has succeeded; for the test probe.
  void after_setup(std::function<void(GtkShell&)> hook) { after_setup_ = std::move(hook); }
  // One more script that every window's pages run at document start, after
  // the bridge; for the test probe, before run.
  void add_page_script(std::string script) { page_scripts_.push_back(std::move(script)); }

  // Internal, from the toolkit's callbacks.
  void on_script_message(ShellWindow& window, JSCValue* message, WebKitScriptMessageReply* reply);
  void forget_window(std::string label);
  // The window is closed from outside its page (the window manager's close
  // button, the menu's Close Window): true when its page holds a composer and
  // is asked to close itself, as the composer's own Close button would.
  bool page_closes_itself(ShellWindow& window);
  // The window shows a new document (or none): the old one's replies go.
  void new_page(ShellWindow& window);
  // The window's web process has ended: the message it was laying out is
  // reported and the page is loaded again.
  void page_lost(ShellWindow& window, WebKitWebProcessTerminationReason reason);
  void on_predefined(Predefined which);
  void on_menu_item(const std::string& id);

 private:
  void make_window(const WindowDefinition& definition);
  void activate();
  bool plugin_call(ShellWindow& window, const std::string& name, const json::Value& args, ReplyChannel reply);
  GtkWindow* focused_window();
  bool page_shown(const std::string& label, std::uint64_t page) const;
  // Asks each watched page its question; ends the web process of a page
  // that has answered nothing for too long.
  void watch_pages();
  // Ends the web processes past their memory bound and tells each page's
  // watch its process's processor time.
  void watch_web_processes();
  // After a large reply: the memory its making took is given back to the
  // system a moment later, once the page has taken it.
  void give_memory_back_soon();
  void reload_page(const std::string& label);
  // The message a lost page costs, if any (see above).
  std::optional<json::Value> message_lost(ShellWindow& window, WebKitWebProcessTerminationReason reason);
  // A call's answer for the page that made it, if that page is still shown.
  void answer_page(const std::string& label, std::uint64_t page, WebKitScriptMessageReply* reply, JSCContext* context,
                   Answer answer);

  GtkApplication* app_ = nullptr;
  WebKitWebContext* web_context_ = nullptr;
  std::thread::id main_thread_;
  std::string invoke_key_;
  ShellHooks hooks_;
  const AppContext* context_ = nullptr;
  int status_ = 0;
  std::function<void(GtkShell&)> after_setup_;
  std::vector<std::string> page_scripts_;
  std::unique_ptr<MenuBar> menu_bar_;
  ChromeTheme theme_;  // main thread
  LongReplies long_replies_;  // main thread
  guint long_replies_sweep_ = 0;  // main thread
  guint page_watch_ = 0;  // main thread
  unsigned page_looks_ = 0;  // main thread
  WebProcessOwners web_processes_;  // main thread
  WebProcessSearch web_process_search_;  // main thread
  std::set<pid_t> ending_;  // web processes ended here, until they have gone; main thread
  // Messages whose pages waited out the longest limit once (compact JSON).
  std::set<std::string> waited_out_;  // main thread
  guint give_back_ = 0;   // main thread: memory given back soon
  std::uint64_t next_page_ = 1;  // main thread
  WebKitPdfPrinter pdf_printer_{[this](std::function<void()> work) { post_to_main(std::move(work)); }};

  std::map<std::string, std::unique_ptr<ShellWindow>, std::less<>> windows_;  // main thread
  mutable std::mutex labels_mutex_;
  std::set<std::string, std::less<>> labels_;  // any thread
  std::set<std::string, std::less<>> pending_;  // asked for, not yet made
};

}  // namespace tovra::desktop
