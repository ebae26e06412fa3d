// Start-up of the desktop program until the 200 newest rows of an account
// with 10,000 cached messages are drawn in its main window, and the memory of
// all its processes a moment later, against a bare GTK + WebKitGTK window
// drawing the very same rows from a static page, in the same run on one Xvfb
// display.
//
// The program is the test probe (tovra_email with a control line) on a copy
// of a home whose account (on a local Dovecot) has both folders cached; it
// runs as a user starts it: splash, the page's boot with its calls through
// the bridge (the folder list comes from the server), the hand-over, the list
// drawn. The static page is the program's own main page as it stood drawn in
// the first run, its scripts removed; the bare window loads it with the same
// stylesheet from the same embedded assets. Both report the first frame that
// shows the rows (paint_watch.hpp), on the wall clock since the exec.
//
// Memory is the proportional set size summed over each program's process tree
// (the program, WebKit's web and network processes), 2 s after the rows are
// drawn. Runs alternate between the two programs; medians are compared.
//
// Usage: bench-desktop-startup [runs]   (default 7)
// BENCH_KEEP_PAGE=FILE keeps a copy of the static page.

#include <regex>

#include "desktop_profile.hpp"

namespace {

using namespace tovra;
using namespace tovra::bench;

constexpr auto kSettle = 2s;

struct Sample {
  double ms = 0;
  double pss_mb = 0;
  std::string processes;  // each process's share
  std::string phases;
};

// The drawn main page without its scripts: what the bare window shows.
std::string static_page(Probe& probe) {
  std::string html = probe.ask("js main return document.documentElement.outerHTML").get<std::string>();
  html = std::regex_replace(html, std::regex("<script[^>]*>[\\s\\S]*?</script>"), "");
  return "<!DOCTYPE html>\n" + html;
}

// Where a start's time went, from the exec: the start-up hook done, the main
// page's navigation started, its scripts run (DOMContentLoaded ended), the
// main window shown, the rows drawn.
std::string phases(Probe& probe, double drawn) {
  const json::Value page = probe.ask(
      "js main const n = performance.getEntriesByType('navigation')[0];"
      " return [performance.timeOrigin, performance.timeOrigin + n.domContentLoadedEventEnd]");
  const double start = probe.started_at();
  char text[256];
  std::snprintf(text, sizeof text, "hook done %.0f ms, page started %.0f ms, its scripts run %.0f ms, rows drawn %.0f ms",
                probe.ready_at() - start, page[0].get<double>() - start, page[1].get<double>() - start, drawn - start);
  return text;
}

Sample run_program(const std::string& display, const std::filesystem::path& home, std::string* page = nullptr) {
  Probe probe(display, home);
  const double at = probe.painted(kListRows, 0);
  Sample sample;
  sample.ms = at - probe.started_at();
  sample.phases = phases(probe, at);
  std::this_thread::sleep_for(kSettle);
  const auto shares = pss_by_process(probe.pid());
  for (const auto& [name, mb] : shares) sample.pss_mb += mb;
  sample.processes = describe_pss(shares);
  if (page) *page = static_page(probe);
  return sample;
}

Sample run_bare(const std::string& display, const std::filesystem::path& home, const std::filesystem::path& page) {
  const double started = epoch_ms();
  tovra::testing::ChildProcess bare({BARE_WEBVIEW_PATH, "tovra://app/index.html", page.string()},
                                    desktop_environment(display, home), home / "stderr.txt");
  Sample sample;
  for (auto deadline = std::chrono::steady_clock::now() + 60s;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    std::optional<std::string> line = left.count() > 0 ? bare.read_line(left) : std::nullopt;
    if (!line) die("the bare window never drew the rows");
    if (!line->starts_with("painted ")) continue;
    auto report = json::parse_strict(line->substr(8));
    if (report && (*report)["rows"] == kListRows) {
      sample.ms = (*report)["at"].get<double>() - started;
      break;
    }
  }
  std::this_thread::sleep_for(kSettle);
  const auto shares = pss_by_process(bare.pid());
  for (const auto& [name, mb] : shares) sample.pss_mb += mb;
  sample.processes = describe_pss(shares);
  return sample;
}

void report(const char* what, double ours, double bare, const char* unit, double target) {
  const double ratio = ours / bare;
  std::printf("%-44s tovra_email %7.1f %s, bare window %7.1f %s, ratio %.2f (target <= %.2f: %s)\n", what, ours, unit,
              bare, unit, ratio, target, ratio <= target ? "met" : "MISSED");
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  DesktopBench bench;
  const std::filesystem::path& root = bench.root.path();
  const std::string display = bench.display.name();

  // The first run of each is not counted: it makes the static page, and both
  // programs' files come into the page cache.
  const std::filesystem::path page = root / "static.html";
  {
    std::string html;
    copy_home(bench.prepared, root / "home");
    run_program(display, root / "home", &html);
    std::ofstream(page, std::ios::binary) << html;
    if (const char* keep = std::getenv("BENCH_KEEP_PAGE")) std::ofstream(keep, std::ios::binary) << html;
    std::filesystem::create_directories(root / "bare");
    run_bare(display, root / "bare", page);
  }
  std::vector<double> ours_ms, ours_mb, bare_ms, bare_mb;
  std::string ours_processes, bare_processes, ours_phases;
  for (int i = 0; i < runs; ++i) {
    copy_home(bench.prepared, root / "home");
    Sample ours = run_program(display, root / "home");
    std::filesystem::remove_all(root / "bare");
    std::filesystem::create_directories(root / "bare");
    Sample bare = run_bare(display, root / "bare", page);
    ours_ms.push_back(ours.ms);
    ours_mb.push_back(ours.pss_mb);
    bare_ms.push_back(bare.ms);
    bare_mb.push_back(bare.pss_mb);
    ours_processes = ours.processes;
    ours_phases = ours.phases;
    bare_processes = bare.processes;
  }
  std::printf("%d runs each, interleaved, medians; an account with %d cached messages, %d rows drawn\n", runs,
              kInboxMessages, kListRows);
  report("start to the rows drawn:", median(ours_ms), median(bare_ms), "ms", 1.3);
  report("memory 2 s later (PSS, all processes):", median(ours_mb), median(bare_mb), "MiB", 1.2);
  std::printf("last run, PSS by process (MiB): tovra_email: %s | bare window: %s\n", ours_processes.c_str(),
              bare_processes.c_str());
  std::printf("last run of tovra_email: %s\n", ours_phases.c_str());
  return 0;
}
