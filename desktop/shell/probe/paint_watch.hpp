#pragma once
// A page script for the desktop benchmarks: whenever the number of rows in
// the message list changes, it waits for the next frame to be drawn and
// posts {rows, at} as JSON text to the script-message handler "painted",
// `at` being the wall-clock time in milliseconds since the epoch. A hidden
// window draws no frames, so nothing is reported before its rows can be seen.
// The program's probe and the bare reference window run the same script.

namespace tovra::desktop {

inline constexpr const char* kPaintedHandler = "painted";

inline constexpr const char* kPaintWatch = R"js((() => {
  let reported = -1, queued = false;
  const report = (rows) => {
    const handlers = window.webkit && window.webkit.messageHandlers;
    if (handlers && handlers.painted) {
      handlers.painted.postMessage(JSON.stringify({ rows, at: performance.timeOrigin + performance.now() }));
    }
  };
  const check = () => {
    queued = false;
    const rows = document.querySelectorAll('#msg-list .msg').length;
    if (rows === reported) return;
    reported = rows;
    // After the frame that shows them has been drawn.
    requestAnimationFrame(() => setTimeout(() => report(rows), 0));
  };
  new MutationObserver(() => {
    if (queued) return;
    queued = true;
    queueMicrotask(check);
  }).observe(document, { childList: true, subtree: true });
})();)js";

}  // namespace tovra::desktop
