// A window left open: letters arrive and are opened, a large one every few
// rounds, for two hours, and the memory of the desktop program's own process
// and of its web process is sampled (proportional set size) after each
// round. What matters is whether memory keeps growing once the window has
// seen every kind of letter: the growth of the second half of the run is
// compared with that of the first (target: under a tenth of it).
//
// Each round delivers a letter to the account's Inbox on the local Dovecot,
// brings it into the window (a receive pass, then the Inbox shown again),
// opens the newest letter in the reading pane, gives the page a moment to
// lay it out and then empties the pane by showing the Archive.
//
// Usage: bench-window-endurance [--minutes N]   (default 120)

#include <cstdlib>
#include <cstring>

#include "desktop_profile.hpp"

namespace {

using namespace tovra;
using namespace tovra::bench;

// One round in this many brings a large letter (a long newsletter).
constexpr int kLargeEvery = 4;
constexpr int kLargeRows = 20'000;
constexpr auto kRound = 10s;
constexpr auto kLayout = 2s;

std::string letter(int n) {
  std::string body;
  const bool large = n % kLargeEvery == 0;
  const std::string type = large ? "text/html" : "text/plain";
  if (large) {
    body = "<table>";
    for (int row = 0; row < kLargeRows; ++row) {
      body += "<tr><td><b>Item " + std::to_string(row) + "</b></td><td>A long line of the newsletter, with " +
              "<a href=\"https://example.test/" + std::to_string(row) + "\">a link</a>.</td></tr>\r\n";
    }
    body += "</table>\r\n";
  } else {
    body = "Hello,\r\nthis is letter " + std::to_string(n) + " of the long run.\r\n";
  }
  return "From: Ann Archer <ann@example.test>\r\nTo: Bench <bench@example.test>\r\nSubject: Round " +
         std::to_string(n) + (large ? " (large)" : "") + "\r\nDate: Tue, 02 Jan 2024 10:00:00 +0100\r\n" +
         "Message-ID: <round" + std::to_string(n) + "@example.test>\r\nContent-Type: " + type +
         "; charset=utf-8\r\n\r\n" + body;
}

std::string click_folder(const char* name) {
  return std::string("[...document.querySelectorAll('#folder-list button.folder')]"
                     ".find(b => b.querySelector('.fname').textContent === '") + name + "').click();";
}

// The receive pass, the Inbox shown again and its newest letter opened.
const std::string kOpenNewest =
    "await window.__TOVRA__.core.invoke('receive_all', {}).catch(() => {});" + click_folder("Inbox") +
    " for (let i = 0; i < 100 && !document.querySelector('#msg-list .msg'); i++)"
    " await new Promise((r) => setTimeout(r, 50));"
    " const row = document.querySelector('#msg-list .msg'); if (row) row.click(); return !!row";

struct Sample {
  double minutes = 0;
  double program_mb = 0;
  double web_mb = 0;
};

Sample sample(pid_t program, double since_ms) {
  Sample s;
  s.minutes = (epoch_ms() - since_ms) / 60'000;
  const std::vector<std::pair<std::string, double>> processes = pss_by_process(program);
  // The program itself comes first; the kernel keeps 15 letters of a name.
  if (!processes.empty()) s.program_mb = processes.front().second;
  for (const auto& [name, mb] : processes) {
    if (name.starts_with("WebKitWebProc")) s.web_mb += mb;
  }
  return s;
}

// The growth per hour over the samples from `from` to `to` (a line fitted
// through them, so one sample's noise does not decide it).
double growth_per_hour(const std::vector<Sample>& samples, std::size_t from, std::size_t to, double Sample::*field) {
  double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (std::size_t i = from; i < to; ++i) {
    const double x = samples[i].minutes / 60, y = samples[i].*field;
    n += 1;
    sx += x;
    sy += y;
    sxx += x * x;
    sxy += x * y;
  }
  const double d = n * sxx - sx * sx;
  return d == 0 ? 0 : (n * sxy - sx * sy) / d;
}

void report(const char* what, const std::vector<Sample>& samples, double Sample::*field) {
  const std::size_t half = samples.size() / 2;
  const double first = growth_per_hour(samples, 0, half, field);
  const double second = growth_per_hour(samples, half, samples.size(), field);
  const bool met = second < std::max(first, 0.0) / 10 || second <= 1.0;
  std::printf("%s: %.0f MiB at the start, %.0f MiB at the end; growth %.1f MiB/h in the first half, %.1f MiB/h in "
              "the second (target: under a tenth of the first, or none: %s)\n",
              what, samples.front().*field, samples.back().*field, first, second, met ? "met" : "MISSED");
}

}  // namespace

int main(int argc, char** argv) {
  double minutes = 120;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--minutes") == 0) minutes = std::max(1.0, std::atof(argv[i + 1]));
  }
  DesktopBench bench;
  const std::filesystem::path home = bench.root.path() / "home";
  copy_home(bench.prepared, home);
  Probe probe(bench.display.name(), home);
  probe.painted(kListRows, probe.started_at());

  const double began = epoch_ms();
  std::vector<Sample> samples{sample(probe.pid(), began)};
  for (int round = 0; (epoch_ms() - began) / 60'000 < minutes; ++round) {
    const auto started = std::chrono::steady_clock::now();
    bench.mailbox.arrive(letter(round));
    if (!probe.ask("js main " + kOpenNewest, 120s).get<bool>()) die("the Inbox showed no letter");
    std::this_thread::sleep_for(kLayout);
    probe.ask("js main " + click_folder("Archive") + " return true");
    std::this_thread::sleep_until(started + kRound);
    samples.push_back(sample(probe.pid(), began));
    if (round % 30 == 0) {
      std::printf("%.1f min: program %.0f MiB, web process %.0f MiB\n", samples.back().minutes,
                  samples.back().program_mb, samples.back().web_mb);
      std::fflush(stdout);
    }
  }
  std::printf("%zu rounds of %lld s over %.1f minutes, a letter of %d table rows every %d rounds:\n",
              samples.size() - 1, static_cast<long long>(kRound.count()), samples.back().minutes, kLargeRows,
              kLargeEvery);
  report("the program's own process", samples, &Sample::program_mb);
  report("its web process", samples, &Sample::web_mb);
  return 0;
}
