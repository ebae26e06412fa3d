/*
 * Builds the requests for composer and message windows and brings open windows forward. The two
 * builders only fill in a WindowRequest; nothing opens until a shell is given it. What a window
 * shows travels in its page's query, while its label is the name the raise functions pass to the
 * shell.
 */
#include "compose_windows.hpp"

#include <thread>

#include "common/percent.hpp"
#include "common/text.hpp"
#include "common/utf8.hpp"

namespace tovra::desktop {

std::string message_window_label(std::string_view account_id, std::uint32_t uid) {
  std::string label = "msg-";
  for (std::size_t at = 0; at < account_id.size();) {
    const std::size_t start = at;
    // next_code_point moves at past the character it reads, so start to at spans all its bytes:
    // "a-1" with UID 7 gives "msg-a1-7".
    if (is_letter_or_digit(next_code_point(account_id, at))) label += account_id.substr(start, at - start);
  }
  return label + "-" + std::to_string(uid);
}

WindowRequest composer_window(std::string label, std::string title) {
  WindowRequest request;
  // Built before the label is moved into the request, which leaves the string unspecified.
  request.page = "index.html?window=" + label;
  request.label = std::move(label);
  request.title = std::move(title);
  request.width = 760;
  request.height = 680;
  request.min_width = 520;
  request.min_height = 420;
  return request;
}

WindowRequest message_window(std::string_view account_id, std::string_view folder, std::uint32_t uid,
                             std::string_view title, const ListedUnder& listed) {
  WindowRequest request;
  request.label = message_window_label(account_id, uid);
  request.page = "index.html?view=message&account=" + percent_encode(account_id) +
                 "&folder=" + percent_encode(folder) + "&uid=" + std::to_string(uid);
  if (listed.uid_validity) request.page += "&validity=" + std::to_string(*listed.uid_validity);
  if (listed.account_version) request.page += "&version=" + std::to_string(*listed.account_version);
  request.title = is_blank(title) ? "Message" : std::string(title);
  request.width = 820;
  request.height = 720;
  request.min_width = 480;
  request.min_height = 360;
  return request;
}

void raise_window(Shell& shell, std::string_view label) {
  (void)shell.show_window(label);
  (void)shell.restore_window(label);
  (void)shell.focus_window(label);
}

void raise_window_later(Application& app, std::string label) {
  // The task owns its label, but the shell is held by reference and must outlive the delay.
  app.background.start([&shell = app.shell, label = std::move(label)] {
    std::this_thread::sleep_for(kSecondRaiseDelay);
    raise_window(shell, label);
  });
}

}  // namespace tovra::desktop
