#pragma once
// A shell without a display, for the tests and the test host: it keeps the
// windows as records, broadcasts events to listeners, keeps the menu it was
// given, answers dialogs from a queue and records what the opener was asked.
// Safe to use from several threads.

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "message/pdf/pdf_export.hpp"
#include "shell.hpp"

namespace tovra::desktop::testing {

struct EmittedEvent {
  std::string name;
  json::Value payload;
};

// Stands in for the web engine's printing where there is no display: the
// "PDF" is the page itself behind a PDF header, so a test can read what was
// laid out. It keeps every page it was given.
class StandInPdfRenderer : public PdfRenderer {
 public:
  Result<std::string> render(std::string_view html, const PdfPageSetup& page) override;
  // The next render fails with this description.
  void refuse(std::string description);
  std::vector<std::string> pages() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> pages_;
  std::optional<std::string> refusal_;
};

struct FakeWindow {
  WindowRequest request;
  bool visible = false;
  int focus_count = 0;
  std::vector<std::string> raises;  // "show", "restore", "focus" after creation, in order
  std::vector<EmittedEvent> received;  // broadcasts, when the permissions grant this window events
};

class FakeShell : public Shell {
 public:
  // With the two windows of start-up: `splashscreen` shown, `main` hidden.
  FakeShell();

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
  Status open_path(const std::string& path) override;
  void post_to_main(std::function<void()> work) override;
  PdfRenderer* pdf_renderer() override { return printer_ ? printer_ : &pdf_; }

  // What happened, for the checks.
  std::map<std::string, FakeWindow> windows() const;
  std::vector<EmittedEvent> events() const;
  std::vector<EmittedEvent> events_named(std::string_view name) const;
  std::optional<Menu> menu() const;
  int menus_set() const;
  // The theme preference last given to follow_theme; none before the first.
  std::optional<std::string> theme() const;
  std::vector<std::string> opened_urls() const;
  std::vector<std::string> revealed_paths() const;
  std::vector<std::string> opened_paths() const;
  std::vector<std::string> dialogs_shown() const;

  // Steering: the next menu is refused with this sentence; the answers the
  // next dialogs give (none left: cancelled); a listener for every event;
  // where main-thread work goes (default: run at once).
  void refuse_menu(std::string sentence);
  void queue_answer(bool yes);
  void queue_pick(std::optional<std::string> path);
  void on_event(std::function<void(const EmittedEvent&)> listener);
  // Who gets the addresses the opener is asked to open (a test's browser).
  void on_open_url(std::function<void(const std::string&)> browser);
  void set_main_thread(std::function<void(std::function<void()>)> poster);
  StandInPdfRenderer& pdf() { return pdf_; }
  // A real printer in place of the stand-in (a test under a display).
  void use_printer(PdfRenderer* printer) { printer_ = printer; }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, FakeWindow> windows_;
  std::vector<EmittedEvent> events_;
  std::optional<Menu> menu_;
  int menus_set_ = 0;
  std::optional<std::string> theme_;
  std::optional<std::string> menu_refusal_;
  std::vector<std::string> opened_, revealed_, opened_paths_, dialogs_;
  std::deque<bool> answers_;
  std::deque<std::optional<std::string>> picks_;
  std::function<void(const EmittedEvent&)> listener_;
  std::function<void(const std::string&)> browser_;
  std::function<void(std::function<void()>)> poster_;
  StandInPdfRenderer pdf_;
  PdfRenderer* printer_ = nullptr;
};

}  // namespace tovra::desktop::testing
