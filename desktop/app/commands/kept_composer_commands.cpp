// The composers kept outside their pages (kept_composers.hpp): a page keeps
// its composer as it changes, takes it back when loaded again, and forgets it
// once sent, saved or discarded.

#include "commands/command_body.hpp"
#include "compose_windows.hpp"

namespace tovra::desktop {
namespace {

// The main window's page is the first to ask after a start.
constexpr const char* kMainWindow = "main";

Result<json::Value> keep_composer(CommandContext& call) {
  if (Status kept = call.app.kept_composers.keep(call.args.text("window"), call.args.record("composer")); !kept) {
    return std::move(kept).take_error();
  }
  return json::Value(nullptr);
}

// The window's composer; the main window's page is also given what a run
// that ended left, and the rest of it opens in composer windows. A main
// window started for a mailto: link opens the link's composer itself, so
// all that was left opens in composer windows then.
Result<json::Value> kept_composer(CommandContext& call) {
  const std::string window = call.args.text("window");
  KeptComposers& kept = call.app.kept_composers;
  if (window == kMainWindow) {
    Shell& shell = call.app.shell;
    const MainPage main = call.args.optional_boolean("opensLink").value_or(false) ? MainPage::opens_its_own
                                                                                  : MainPage::takes_one;
    for (const OfferedComposer& offered :
         kept.offer_left(window, main, [&shell](std::string_view label) { return shell.window_exists(label); })) {
      if (Status made = shell.create_window(composer_window(offered.window, offered.title)); !made) {
        return std::move(made).take_error();
      }
    }
  }
  return kept.kept(window);
}

Result<json::Value> forget_composer(CommandContext& call) {
  if (Status forgotten = call.app.kept_composers.forget(call.args.text("window")); !forgotten) {
    return std::move(forgotten).take_error();
  }
  return json::Value(nullptr);
}

}  // namespace

void add_kept_composer_commands(CommandBodies& bodies) {
  bodies.emplace("keep_composer", keep_composer);
  bodies.emplace("kept_composer", kept_composer);
  bodies.emplace("forget_composer", forget_composer);
}

}  // namespace tovra::desktop
