#pragma once
// A mailto: link the program was started with becomes a composer window,
// opened at the hand-over from the splash to the main window so that it
// comes up in front of the main window rather than behind it.

#include "application.hpp"
#include "mailto_link.hpp"
#include "shell.hpp"

namespace tovra::desktop {

inline constexpr std::string_view kLaunchComposerLabel = "compose-mailto";

// The composer window for a link, titled "New Message": its page is
// "index.html?window=compose-mailto" followed by "&to=", "&cc=", "&bcc=",
// "&subject=" and "&body=" for each field that is not empty, each value
// percent-encoded and the addresses of a field joined by ", ".
WindowRequest mailto_composer_window(const MailtoLink& link);

// The hand-over, once: the splash closed, the main window shown and focused,
// then the waiting composer, if there is one, opened and raised. Later calls
// change nothing.
void hand_over(Application& app);

}  // namespace tovra::desktop
