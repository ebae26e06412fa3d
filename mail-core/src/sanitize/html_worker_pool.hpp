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

struct WorkerParse {
  // The sanitised markup as the helper made it, or nothing when the parse
  // failed: the helper ended or ran past its time or memory.
  std::optional<SanitizedHtml> parsed;
  // The parse failed for want of a helper, not because of the markup: none
  // could be found or started, or a fresh one failed a small body too.
  bool no_helper = false;
};

WorkerParse sanitize_in_worker(std::string_view html, const RenderOptions& options);

// Why no helper could parse, once that has happened in this program: said
// once on standard error when it arises, kept until a helper answers again.
std::optional<std::string> html_worker_problem();

// The problem, the first time it is asked for in this program; nothing
// after that. The window says it once.
std::optional<std::string> html_worker_problem_to_say();

// Finds and starts a helper of its own (or the program at `path`) and has it
// parse a small body within a few seconds: nothing when it did, else the
// sentence saying what failed.
std::optional<std::string> check_html_worker();
std::optional<std::string> check_html_worker(const std::string& path);

// Starts one helper now, without waiting for it, so the first message shown
// does not wait for its start.
void prepare_html_worker();

// Where the helper is: beside the running program; a program run from its
// build folder uses the build's own helper. Empty when there is none.
std::string find_html_worker();

}  // namespace tovra
