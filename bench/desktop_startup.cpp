// Start-up of the desktop program to its main window shown, and the memory of
// its processes (the program and WebKit's web and network processes) at that
// moment, against a bare GTK + WebKitGTK window loading the same page from
// the same embedded assets, in the same run on one Xvfb display.
//
// The program is the test probe (tovra_email with a control line): it
// starts, shows its splash, and when the main page has its bridge the bench
// calls frontend_ready as the front end does; the figure ends when the main
// window is shown. Runs alternate between the two programs; medians are
// compared.
//
// Usage: bench-desktop-startup [runs]   (default 5)

#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace std::chrono_literals;
using tovra::testing::ChildProcess;
using Clock = std::chrono::steady_clock;

struct Sample {
  double ms = -1;
  double rss_mb = 0;
};

// The resident memory of a process and every process below it.
double tree_rss_mb(pid_t root) {
  std::map<pid_t, pid_t> parent_of;
  std::map<pid_t, long> rss_pages;
  if (DIR* proc = opendir("/proc")) {
    while (dirent* entry = readdir(proc)) {
      pid_t pid = std::atoi(entry->d_name);
      if (pid <= 0) continue;
      std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
      std::string text((std::istreambuf_iterator<char>(stat)), {});
      std::size_t close = text.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream fields(text.substr(close + 2));
      std::string state;
      pid_t ppid = 0;
      fields >> state >> ppid;
      std::string skip;
      for (int i = 0; i < 19; ++i) fields >> skip;  // up to field 24, rss
      long rss = 0;
      fields >> rss;
      parent_of[pid] = ppid;
      rss_pages[pid] = rss;
    }
    closedir(proc);
  }
  std::set<pid_t> tree = {root};
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& [pid, ppid] : parent_of) {
      if (tree.contains(ppid) && tree.insert(pid).second) grew = true;
    }
  }
  long pages = 0;
  for (pid_t pid : tree) pages += rss_pages[pid];
  return static_cast<double>(pages) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

std::map<std::string, std::string> environment(const std::string& display, const std::filesystem::path& home) {
  return {{"DISPLAY", display}, {"XDG_CONFIG_HOME", (home / "config").string()},
          {"XDG_DATA_HOME", (home / "data").string()}, {"HOME", home.string()}, {"GDK_BACKEND", "x11"},
          {"NO_AT_BRIDGE", "1"}, {"ASAN_OPTIONS", "detect_leaks=0"},
          {"WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1"}};
}

std::string ask(ChildProcess& probe, const std::string& command) {
  probe.write_line(command);
  return probe.read_line(30s).value_or("");
}

Sample run_program(const std::string& display) {
  tovra::testing::TempDir home;
  auto start = Clock::now();
  ChildProcess probe({TOVRA_PROBE_PATH}, environment(display, home.path()), home.path() / "stderr.txt");
  if (probe.read_line(60s).value_or("") != "ready") return {};
  while (Clock::now() - start < 60s) {
    if (ask(probe, "js main return typeof window.__TOVRA__") == "ok \"object\"") break;
    std::this_thread::sleep_for(10ms);
  }
  ask(probe, "js main return await window.__TOVRA__.core.invoke('frontend_ready')");
  while (Clock::now() - start < 60s) {
    std::string windows = ask(probe, "windows");
    std::size_t main = windows.find("\"label\":\"main\",\"visible\":true");
    if (main != std::string::npos && windows.find("splashscreen") == std::string::npos) {
      Sample sample;
      sample.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      sample.rss_mb = tree_rss_mb(probe.pid());
      return sample;
    }
    std::this_thread::sleep_for(5ms);
  }
  return {};
}

Sample run_reference(const std::string& display) {
  tovra::testing::TempDir home;
  auto start = Clock::now();
  ChildProcess bare({BARE_WEBVIEW_PATH}, environment(display, home.path()), home.path() / "stderr.txt");
  if (bare.read_line(60s).value_or("") != "shown") return {};
  Sample sample;
  sample.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  sample.rss_mb = tree_rss_mb(bare.pid());
  return sample;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  tovra::testing::TempDir logs;
  tovra::testing::VirtualDisplay display(logs.path() / "xvfb.log");
  if (display.name().empty()) {
    std::fprintf(stderr, "Xvfb did not start.\n");
    return 1;
  }
  std::vector<double> ours_ms, ours_mb, bare_ms, bare_mb;
  for (int i = 0; i < runs; ++i) {
    Sample ours = run_program(display.name());
    Sample bare = run_reference(display.name());
    if (ours.ms < 0 || bare.ms < 0) {
      std::fprintf(stderr, "A run did not reach its window (ours %.0f ms, bare %.0f ms).\n", ours.ms, bare.ms);
      return 1;
    }
    ours_ms.push_back(ours.ms);
    ours_mb.push_back(ours.rss_mb);
    bare_ms.push_back(bare.ms);
    bare_mb.push_back(bare.rss_mb);
  }
  double ms = median(ours_ms), reference_ms = median(bare_ms);
  double mb = median(ours_mb), reference_mb = median(bare_mb);
  std::printf("runs: %d each, medians\n", runs);
  std::printf("start to main window shown: tovra_email %.0f ms, bare window %.0f ms, ratio %.2f\n", ms, reference_ms,
              ms / reference_ms);
  std::printf("resident memory then (with WebKit's processes): tovra_email %.1f MiB, bare window %.1f MiB, ratio %.2f\n",
              mb, reference_mb, mb / reference_mb);
  return 0;
}
