#pragma once
// The hand-over from the splash window to the main window: when the front
// end says it has drawn (frontend_ready) or, failing that, 6 seconds after
// start-up. Either order, any number of times: the second changes nothing.

#include <chrono>
#include <functional>
#include <string_view>

namespace tovra::desktop {

class Shell;
struct Application;

inline constexpr std::string_view kSplashWindow = "splashscreen";
inline constexpr std::string_view kMainWindow = "main";
inline constexpr std::chrono::seconds kSplashFallback{6};

// Closes the splash window when it exists, then shows and focuses the main
// window; every failure is ignored.
void reveal_main_window(Shell& shell);

// The hand-over, once: the splash closed, the main window shown and focused.
// Later calls change nothing, so a window opened afterwards whose page says
// it is ready does not pull the main window over it.
void hand_over(Application& app);

// The body of the fallback thread: wait (6 seconds in the program), then
// reveal the main window.
void splash_fallback(Shell& shell, const std::function<void()>& wait);

}  // namespace tovra::desktop
