/*
 * Plays the windowing shell in memory: windows are map entries, and events, dialogs, menus and
 * opened addresses are recorded for tests to read back. One mutex guards the shell's state, and
 * the getters return copies made under it. Callbacks are copied out or handed on and run after the
 * lock is released, so they may call the shell again. Dialog answers are queued beforehand and
 * used up in order, and a queued refusal fails one call. The PDF renderer follows the same pattern
 * with a mutex of its own.
 */
#include "testing/fake_shell.hpp"

#include <filesystem>

namespace tovra::desktop::testing {

FakeShell::FakeShell() {
  // The start-up pair: the splash is visible, the main window hidden until show_window, and
  // neither has been focused.
  windows_["splashscreen"] = FakeWindow{{"splashscreen", "splashscreen.html", "", 440, 300, false}, true, 0, {}, {}};
  windows_["main"] = FakeWindow{{"main", "index.html", "Tovra Email", 1240, 820, true}, false, 0, {}, {}};
}

bool FakeShell::window_exists(std::string_view label) {
  std::lock_guard<std::mutex> lock(mutex_);
  return windows_.contains(std::string(label));
}

Status FakeShell::close_window(std::string_view label) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Erasing drops the window's whole record, including the events it received and its raises, so a
  // test that needs them must copy windows() first.
  if (windows_.erase(std::string(label)) == 0) return fail("no window " + std::string(label));
  return {};
}

Status FakeShell::show_window(std::string_view label) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = windows_.find(std::string(label));
  if (found == windows_.end()) return fail("no window " + std::string(label));
  found->second.visible = true;
  // show, focus and restore share this one list, so their order can be checked: reveal_main_window
  // leaves "show", "focus" on the main window.
  found->second.raises.push_back("show");
  return {};
}

Status FakeShell::focus_window(std::string_view label) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = windows_.find(std::string(label));
  if (found == windows_.end()) return fail("no window " + std::string(label));
  ++found->second.focus_count;
  found->second.raises.push_back("focus");
  return {};
}

Status FakeShell::restore_window(std::string_view label) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = windows_.find(std::string(label));
  if (found == windows_.end()) return fail("no window " + std::string(label));
  // Only the request is recorded; the visible flag and the focus count stay as they were.
  found->second.raises.push_back("restore");
  return {};
}

Status FakeShell::create_window(const WindowRequest& request) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A second window under the same label would overwrite the first one's record, so it is refused.
  if (windows_.contains(request.label)) return fail("a window " + request.label + " exists already");
  // A new window counts as visible and focused once, yet its raises list is empty: later entries
  // there come from explicit calls.
  windows_[request.label] = FakeWindow{request, true, 1, {}, {}};
  return {};
}

Status FakeShell::emit_to_all(std::string_view event, const json::Value& payload) {
  std::function<void(const EmittedEvent&)> listener;
  EmittedEvent emitted{std::string(event), payload};
  {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(emitted);
    for (auto& [label, window] : windows_) {
      // events_ keeps every broadcast, but a window's own list gets it only when its label is
      // granted: "compose-1" receives it, "other" does not.
      if (window_granted(label)) window.received.push_back(emitted);
    }
    listener = listener_;
  }
  // Called outside the lock because the mutex is not recursive: a listener that reads events()
  // would otherwise deadlock. The event is recorded by then, so the listener finds it there.
  if (listener) listener(emitted);
  return {};
}

Status FakeShell::set_menu(const Menu& menu) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The refusal is used up by this call: the old menu and the count stay, and the next set_menu
  // succeeds unless another refusal is set.
  if (menu_refusal_) {
    std::string sentence = std::move(*menu_refusal_);
    menu_refusal_.reset();
    return fail(std::move(sentence));
  }
  menu_ = menu;
  ++menus_set_;
  return {};
}

void FakeShell::follow_theme(std::string_view preference) {
  std::lock_guard<std::mutex> lock(mutex_);
  theme_ = std::string(preference);
}

void FakeShell::ask(const MessageDialog& dialog, std::function<void(bool)> answered) {
  // With no answer queued, the dialog is answered with no.
  bool yes = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    dialogs_.push_back(dialog.message);
    if (!answers_.empty()) {
      yes = answers_.front();
      answers_.pop_front();
    }
  }
  // Must stay outside the locked block: post_to_main takes the same mutex, and without a poster it
  // runs the callback before returning.
  post_to_main([answered = std::move(answered), yes] { answered(yes); });
}

void FakeShell::pick_file(const FileDialog& dialog, std::function<void(std::optional<std::string>)> picked) {
  // Stays empty, meaning a cancelled picker, both when nothing is queued and when the queued pick
  // is itself empty.
  std::optional<std::string> path;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    dialogs_.push_back(dialog.title);
    if (!picks_.empty()) {
      path = picks_.front();
      picks_.pop_front();
    }
  }
  post_to_main([picked = std::move(picked), path] { picked(path); });
}

Status FakeShell::open_url(const std::string& url) {
  std::function<void(const std::string&)> browser;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    opened_.push_back(url);
    browser = browser_;
  }
  // The address is recorded before the browser callback runs, so the callback already sees it in
  // opened_urls().
  if (browser) browser(url);
  return {};
}

Status FakeShell::reveal_path(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  revealed_.push_back(path);
  return {};
}

Status FakeShell::open_path(const std::string& path) {
  // As the system's opener: nothing opens what is not there.
  std::error_code ec;
  // Checked before anything is recorded, so opened_paths() lists only paths that existed when they
  // were opened.
  if (!std::filesystem::exists(path, ec)) return fail("could not open " + path + ": it does not exist");
  std::lock_guard<std::mutex> lock(mutex_);
  opened_paths_.push_back(path);
  return {};
}

std::vector<std::string> FakeShell::opened_paths() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return opened_paths_;
}

void FakeShell::post_to_main(std::function<void()> work) {
  std::function<void(std::function<void()>)> poster;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    poster = poster_;
  }
  // A poster decides when and on which thread the work runs. Without one it runs at once on the
  // calling thread, so the callback given to ask or pick_file has finished before that call
  // returns.
  if (poster) {
    poster(std::move(work));
  } else {
    work();
  }
}

std::map<std::string, FakeWindow> FakeShell::windows() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return windows_;
}

std::vector<EmittedEvent> FakeShell::events() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return events_;
}

std::vector<EmittedEvent> FakeShell::events_named(std::string_view name) const {
  std::vector<EmittedEvent> named;
  // events() takes the lock itself, so this method must not hold it. The loop walks a temporary
  // copy, which is why moving events out leaves the recorded ones intact.
  for (EmittedEvent& event : events()) {
    if (event.name == name) named.push_back(std::move(event));
  }
  return named;
}

std::optional<Menu> FakeShell::menu() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return menu_;
}

int FakeShell::menus_set() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return menus_set_;
}

std::optional<std::string> FakeShell::theme() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return theme_;
}

std::vector<std::string> FakeShell::opened_urls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return opened_;
}

std::vector<std::string> FakeShell::revealed_paths() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return revealed_;
}

std::vector<std::string> FakeShell::dialogs_shown() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return dialogs_;
}

void FakeShell::refuse_menu(std::string sentence) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Setting a second refusal before a menu is offered replaces the first; they do not queue up as
  // answers and picks do.
  menu_refusal_ = std::move(sentence);
}

void FakeShell::queue_answer(bool yes) {
  std::lock_guard<std::mutex> lock(mutex_);
  answers_.push_back(yes);
}

void FakeShell::queue_pick(std::optional<std::string> path) {
  std::lock_guard<std::mutex> lock(mutex_);
  picks_.push_back(std::move(path));
}

void FakeShell::on_event(std::function<void(const EmittedEvent&)> listener) {
  std::lock_guard<std::mutex> lock(mutex_);
  listener_ = std::move(listener);
}

void FakeShell::on_open_url(std::function<void(const std::string&)> browser) {
  std::lock_guard<std::mutex> lock(mutex_);
  browser_ = std::move(browser);
}

void FakeShell::set_main_thread(std::function<void(std::function<void()>)> poster) {
  std::lock_guard<std::mutex> lock(mutex_);
  poster_ = std::move(poster);
}

Result<std::string> StandInPdfRenderer::render(std::string_view html, const PdfPageSetup&) {
  std::lock_guard lock(mutex_);
  // Like the menu's refusal, this fails one render and is then cleared; the refused HTML is not
  // added to pages().
  if (refusal_) {
    std::string description = std::move(*refusal_);
    refusal_.reset();
    return fail(std::move(description));
  }
  pages_.emplace_back(html);
  // The HTML is placed unchanged between the header and the end marker, so a test can search the
  // result for the text of the page.
  return "%PDF-1.4\n%stand-in\n" + std::string(html) + "\n%%EOF\n";
}

void StandInPdfRenderer::refuse(std::string description) {
  std::lock_guard lock(mutex_);
  refusal_ = std::move(description);
}

std::vector<std::string> StandInPdfRenderer::pages() const {
  std::lock_guard lock(mutex_);
  return pages_;
}

}  // namespace tovra::desktop::testing
