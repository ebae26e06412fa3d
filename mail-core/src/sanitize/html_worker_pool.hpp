#pragma once
// The HTML helper processes of this program: a few at most, each parsing one
// message at a time, started when first needed (or ahead of time by
// prepare_html_worker) and started again after one ends. Safe to use from any
// thread.

#include <optional>
#include <string>
#include <string_view>

#include "sanitize/render_options.hpp"
#include "sanitize/sanitize_html.hpp"

namespace tovra {

// The helper's file name; it is installed beside both programs.
inline constexpr std::string_view kHtmlWorkerName = "tovra-html-worker";

// The sanitised markup as the helper made it, or nothing when the parse
// failed: the helper ended, ran past its time or memory, or could not be
// started (said once on standard error).
std::optional<SanitizedHtml> sanitize_in_worker(std::string_view html, const RenderOptions& options);

// Starts one helper now, without waiting for it, so the first message shown
// does not wait for its start.
void prepare_html_worker();

// Where the helper is: beside the running program; a program run from its
// build folder uses the build's own helper. Empty when there is none.
std::string find_html_worker();

}  // namespace tovra
