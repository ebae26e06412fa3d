#pragma once
// The windows the program opens at run time besides the main one: a composer,
// and a message window showing one message alone. Both load the front end's
// page with a query telling it what to show; asking again for a window that
// is open only brings it forward.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "application.hpp"
#include "common/result.hpp"
#include "shell.hpp"

namespace tovra::desktop {

inline constexpr std::chrono::milliseconds kSecondRaiseDelay{250};

// "msg-{account id with only its letters and digits}-{uid}": the folder is
// not part of it, so the same account and UID always reach one window.
std::string message_window_label(std::string_view account_id, std::uint32_t uid);

// The composer window: 760 × 680, never smaller than 520 × 420, showing
// "index.html?window={label}".
WindowRequest composer_window(std::string label, std::string title);

// The message window: 820 × 720, never smaller than 480 × 360, showing
// "index.html?view=message&account={}&folder={}&uid={}" with the account id
// and folder path percent-encoded; titled "Message" when the title is blank.
// The mailbox the UID was listed from follows as "&validity={}&version={}"
// when the row carried it.
struct ListedUnder {
  std::optional<std::uint32_t> uid_validity;
  std::optional<std::uint32_t> account_version;
};
WindowRequest message_window(std::string_view account_id, std::string_view folder, std::uint32_t uid,
                             std::string_view title, const ListedUnder& listed = {});

// Asks the shell to show the window, bring it back from the minimised state
// and focus it; what each call answers is of no consequence.
void raise_window(Shell& shell, std::string_view label);

// The same once more after kSecondRaiseDelay, in the background: a window
// manager may still be placing the new window when the first raise arrives.
void raise_window_later(Application& app, std::string label);

}  // namespace tovra::desktop
