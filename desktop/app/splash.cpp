/*
 * Swaps the splash window for the main one; a flag in the Application limits hand_over to one
 * swap, while the other functions act on each call.
 */
#include "splash.hpp"

#include "application.hpp"
#include "shell.hpp"

namespace tovra::desktop {

void reveal_main_window(Shell& shell) {
  if (shell.window_exists(kSplashWindow)) (void)shell.close_window(kSplashWindow);
  if (shell.window_exists(kMainWindow)) {
    (void)shell.show_window(kMainWindow);
    (void)shell.focus_window(kMainWindow);
  }
}

void hand_over(Application& app) {
  // exchange returns the previous value, so of two threads arriving together just one sees false.
  if (!app.handed_over.exchange(true)) reveal_main_window(app.shell);
}

void splash_fallback(Shell& shell, const std::function<void()>& wait) {
  wait();
  reveal_main_window(shell);
}

}  // namespace tovra::desktop
