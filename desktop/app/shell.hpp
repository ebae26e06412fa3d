#pragma once
// What the application asks of the windowing shell. The application never
// sees a toolkit: the real shell implements this over GTK and WebKitGTK, tests
// and the test host over a fake, so every command runs without a display.
//
// Unless a method says otherwise it may be called from any thread; the shell
// carries the work over to its main thread where its toolkit needs that.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"
#include "common/result.hpp"
#include "menu_model.hpp"

namespace tovra {
class PdfRenderer;
}  // namespace tovra

namespace tovra::desktop {

// A window the application asks for at run time (About, composer, message).
struct WindowRequest {
  std::string label;
  std::string page;   // a path of the embedded front end, "about.html"
  std::string title;
  int width = 0;      // inner size, logical pixels
  int height = 0;
  bool resizable = true;
  int min_width = 0;  // smallest inner size; 0: no minimum
  int min_height = 0;
};

// The native dialogs the pages use. Each answers once the user has chosen;
// none stands for a cancelled dialog.
struct MessageDialog {
  std::string title;
  std::string message;
  enum class Kind { info, warning, error } kind = Kind::info;
  enum class Buttons { ok, ok_cancel, yes_no } buttons = Buttons::ok;
};

struct FileDialog {
  std::string title;
  std::string default_path;
  bool folders = false;  // pick a folder rather than a file
  bool save = false;     // a save picker rather than an open picker
};

// "file://" and the absolute path, each byte outside the unreserved characters
// and '/' written as %XX.
std::string file_url(std::string_view absolute_path);

class Shell {
 public:
  virtual ~Shell() = default;

  // Windows by label. Operations on a label with no window are ignored by
  // their callers.
  virtual bool window_exists(std::string_view label) = 0;
  virtual Status close_window(std::string_view label) = 0;
  virtual Status show_window(std::string_view label) = 0;
  virtual Status focus_window(std::string_view label) = 0;
  // Brings a minimised window back.
  virtual Status restore_window(std::string_view label) = 0;
  virtual Status create_window(const WindowRequest& request) = 0;

  // Broadcasts an event to every window whose label the permissions grant.
  virtual Status emit_to_all(std::string_view event, const json::Value& payload) = 0;

  // Replaces the application menu as a whole; on failure the old one stays.
  virtual Status set_menu(const Menu& menu) = 0;

  // The saved theme preference ("system", "light" or "dark"; empty is
  // "system"), so that the shell's own chrome (menu bar, window frames, a
  // page's background before it draws) follows the pages.
  virtual void follow_theme(std::string_view preference) { (void)preference; }

  // Dialogs; the answer comes through the callback on the main thread.
  virtual void ask(const MessageDialog& dialog, std::function<void(bool)> answered) = 0;
  virtual void pick_file(const FileDialog& dialog, std::function<void(std::optional<std::string>)> picked) = 0;

  // The opener: an address with the system's default handler, a file shown in
  // the file manager. The application checks addresses before it asks.
  virtual Status open_url(const std::string& url) = 0;
  virtual Status reveal_path(const std::string& path) = 0;
  // A file or folder with the program the system has for it; by default its
  // file: address handed to open_url.
  virtual Status open_path(const std::string& path) { return open_url(file_url(path)); }

  // Runs work on the main thread (at once when called there).
  virtual void post_to_main(std::function<void()> work) = 0;

  // The web engine's printing of an HTML page to PDF; none for a shell
  // without one. Callable from any thread but the main one.
  virtual PdfRenderer* pdf_renderer() { return nullptr; }
};

// The windows the shell's permission grant covers: main, splashscreen, about,
// compose-*, msg-*. Only they get events, dialogs and the opener; every window
// may call every command.
bool window_granted(std::string_view label);

// The address schemes the opener service may open for a page.
bool opener_scope_allows(std::string_view url);

}  // namespace tovra::desktop
