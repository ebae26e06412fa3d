#include "launch_composer.hpp"

#include "common/text.hpp"
#include "compose_windows.hpp"
#include "splash.hpp"

namespace tovra::desktop {

WindowRequest mailto_composer_window(const MailtoLink& link) {
  WindowRequest request = composer_window(std::string(kLaunchComposerLabel), "New Message");
  const auto add = [&request](std::string_view key, const std::string& value) {
    if (!value.empty()) request.page += "&" + std::string(key) + "=" + percent_encode(value);
  };
  add("to", join(link.to, ", "));
  add("cc", join(link.cc, ", "));
  add("bcc", join(link.bcc, ", "));
  add("subject", link.subject);
  add("body", link.body);
  return request;
}

void hand_over(Application& app) {
  if (app.handed_over.exchange(true)) return;
  reveal_main_window(app.shell);
  std::optional<WindowRequest> composer = app.waiting_composer.take();
  if (!composer) return;
  if (!app.shell.create_window(*composer)) return;
  raise_window(app.shell, composer->label);
  raise_window_later(app, composer->label);
}

}  // namespace tovra::desktop
