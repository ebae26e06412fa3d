// Start-up to exit of tovramail, measured against programs that do the
// least a process can do in the same run on the same machine:
//   tovramail --help          against /bin/true
//   tovramail accounts        against sqlite3 running one query on the same cache
//   tovramail --help          against /bin/true with every shared library
//                             tovramail needs preloaded: what the dynamic
//                             loader alone costs, the floor for this link
// Every program runs the same number of times, interleaved, output to
// /dev/null; the median wall time of each is compared, and the peak resident
// memory of each child comes from wait4.
//
// Usage: bench-cli-startup [runs]   (default 200)

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "child_run.hpp"

namespace {

// Output and error output to /dev/null.
tovra::bench::Sample run_once(const std::vector<std::string>& command, char** env = environ) {
  return tovra::bench::spawn_and_wait(command, "/dev/null", "/dev/null", env);
}

// The shared libraries the dynamic loader maps for a program, as ldd lists
// them, joined for LD_PRELOAD.
std::string shared_libraries_of(const std::string& program) {
  std::string list;
  FILE* ldd = popen(("ldd '" + program + "'").c_str(), "r");
  if (ldd == nullptr) return list;
  char line[4096];
  while (std::fgets(line, sizeof line, ldd) != nullptr) {
    const char* arrow = std::strstr(line, "=> /");
    if (arrow == nullptr) continue;
    std::string path(arrow + 3);
    path = path.substr(0, path.find(' '));
    if (!list.empty()) list += ':';
    list += path;
  }
  pclose(ldd);
  return list;
}

struct Series {
  const char* label;
  std::vector<std::string> command;
  std::vector<std::string> extra_env;
  std::vector<double> times;
  long peak_rss_kb = 0;
  int exit_code = 0;

  double median() {
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
  }
};

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::atoi(argv[1]) : 200;
  if (runs < 1) runs = 1;

  char dir_template[] = "/tmp/tovramail-bench-XXXXXX";
  if (mkdtemp(dir_template) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string dir = dir_template;
  const std::string config = dir + "/config";
  // The run that creates the cache is not measured.
  run_once({TOVRAMAIL_PATH, "--config-dir", config, "accounts"});
  const std::string cache = config + "/mail-cache.db";

  const std::string libraries = shared_libraries_of(TOVRAMAIL_PATH);
  const std::size_t library_count =
      libraries.empty() ? 0 : 1 + static_cast<std::size_t>(std::count(libraries.begin(), libraries.end(), ':'));

  std::vector<Series> series = {
      {"/bin/true", {"/bin/true"}, {}, {}, 0, 0},
      {"tovramail --help", {TOVRAMAIL_PATH, "--help"}, {}, {}, 0, 0},
      {"sqlite3 (one query on the cache)", {SQLITE3_PATH, cache, "SELECT count(*) FROM envelopes;"}, {}, {}, 0, 0},
      {"tovramail accounts", {TOVRAMAIL_PATH, "--config-dir", config, "accounts"}, {}, {}, 0, 0},
      {"/bin/true + tovramail's libraries", {"/bin/true"}, {"LD_PRELOAD=" + libraries}, {}, 0, 0},
  };
  for (int i = 0; i < runs; ++i) {
    for (auto& s : series) {
      std::vector<std::string> env_text;
      for (char** e = environ; *e != nullptr; ++e) env_text.emplace_back(*e);
      env_text.insert(env_text.end(), s.extra_env.begin(), s.extra_env.end());
      std::vector<char*> env;
      for (auto& entry : env_text) env.push_back(entry.data());
      env.push_back(nullptr);
      tovra::bench::Sample sample = run_once(s.command, env.data());
      s.times.push_back(sample.ms);
      s.peak_rss_kb = std::max(s.peak_rss_kb, sample.max_rss_kb);
      s.exit_code = sample.exit_code;
    }
  }

  std::printf("%d runs each, median wall time from start to exit, peak resident memory\n", runs);
  for (auto& s : series) {
    std::printf("  %-34s %7.2f ms  %6.1f MB  (exit %d)\n", s.label, s.median(), s.peak_rss_kb / 1024.0,
                s.exit_code);
  }
  double bin_true = series[0].median();
  double help = series[1].median();
  double sqlite = series[2].median();
  double accounts = series[3].median();
  double loader_floor = series[4].median();
  std::printf("ratios\n");
  std::printf("  tovramail --help   / /bin/true : %6.2f\n", help / bin_true);
  std::printf("  tovramail accounts / /bin/true : %6.2f\n", accounts / bin_true);
  std::printf("  tovramail accounts / sqlite3   : %6.2f\n", accounts / sqlite);
  std::printf("  tovramail --help   / /bin/true + its %zu libraries : %6.2f\n", library_count, help / loader_floor);
  long peak = std::max(series[1].peak_rss_kb, series[3].peak_rss_kb);
  bool fast = help < 10.0 && accounts < 10.0;
  bool small = peak < 20 * 1024;
  std::printf("target < 10 ms: %s; target < 20 MB: %s\n", fast ? "met" : "MISSED", small ? "met" : "MISSED");

  std::filesystem::remove_all(dir);
  return 0;
}
