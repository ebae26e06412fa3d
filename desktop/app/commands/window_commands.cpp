// The front end's hand-over call and link opening.

#include "commands/command_body.hpp"
#include "common/text.hpp"
#include "splash.hpp"

namespace tovra::desktop {
namespace {

Result<json::Value> frontend_ready(CommandContext& call) {
  hand_over(call.app);
  return json::Value(nullptr);
}

// Web, mail and telephone links only, the same schemes the pages' opener
// may use; the prefixes are compared as written, so "HTTP://" or "file:"
// open nothing.
Result<json::Value> open_external(CommandContext& call) {
  const std::string url(trim(call.args.text("url")));
  if (!opener_scope_allows(url)) {
    return fail("that link isn't a web or email address");
  }
  (void)call.app.shell.open_url(url);
  return json::Value(nullptr);
}

}  // namespace

void add_window_commands(CommandBodies& bodies) {
  bodies.emplace("frontend_ready", frontend_ready);
  bodies.emplace("open_external", open_external);
}

}  // namespace tovra::desktop
