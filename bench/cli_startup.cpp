// Start-up to exit of tovramail, measured against programs that do the
// least a process can do in the same run on the same machine:
//   tovramail --help          against /bin/true
//   tovramail accounts        against sqlite3 running one query on the same cache
// Every program runs the same number of times, interleaved, output to
// /dev/null; the median wall time of each is compared, and the peak resident
// memory of each child comes from wait4.
//
// Usage: bench-cli-startup [runs]   (default 200)

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Sample {
  double ms = 0;
  long max_rss_kb = 0;
  int exit_code = -1;
};

Sample run_once(const std::vector<std::string>& command) {
  std::vector<char*> argv;
  for (const auto& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);

  auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
    std::fprintf(stderr, "could not start %s\n", argv[0]);
    std::exit(1);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  auto end = std::chrono::steady_clock::now();
  posix_spawn_file_actions_destroy(&actions);

  Sample sample;
  sample.ms = std::chrono::duration<double, std::milli>(end - start).count();
  sample.max_rss_kb = usage.ru_maxrss;
  sample.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return sample;
}

struct Series {
  const char* label;
  std::vector<std::string> command;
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

  std::vector<Series> series = {
      {"/bin/true", {"/bin/true"}, {}, 0, 0},
      {"tovramail --help", {TOVRAMAIL_PATH, "--help"}, {}, 0, 0},
      {"sqlite3 (one query on the cache)", {SQLITE3_PATH, cache, "SELECT count(*) FROM envelopes;"}, {}, 0, 0},
      {"tovramail accounts", {TOVRAMAIL_PATH, "--config-dir", config, "accounts"}, {}, 0, 0},
  };
  for (int i = 0; i < runs; ++i) {
    for (auto& s : series) {
      Sample sample = run_once(s.command);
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
  std::printf("ratios\n");
  std::printf("  tovramail --help   / /bin/true : %6.2f\n", help / bin_true);
  std::printf("  tovramail accounts / /bin/true : %6.2f\n", accounts / bin_true);
  std::printf("  tovramail accounts / sqlite3   : %6.2f\n", accounts / sqlite);
  long peak = std::max(series[1].peak_rss_kb, series[3].peak_rss_kb);
  bool fast = help < 10.0 && accounts < 10.0;
  bool small = peak < 20 * 1024;
  std::printf("target < 10 ms: %s; target < 20 MB: %s\n", fast ? "met" : "MISSED", small ? "met" : "MISSED");

  std::filesystem::remove_all(dir);
  return 0;
}
