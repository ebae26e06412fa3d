#pragma once
// Runs a program as a whole process, its output to a file, and measures it
// as the user would: wall time from start to exit, peak resident memory from
// wait4. A failing run ends the benchmark with the program's error output.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench_support.hpp"

extern char** environ;

namespace tovra::bench {

struct Sample {
  double ms = 0;
  long max_rss_kb = 0;
};

inline Sample run_child(const std::vector<std::string>& command, const std::filesystem::path& out_file) {
  std::vector<char*> argv;
  for (const auto& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, (out_file.string() + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  const auto start = Clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) die("could not start " + command[0]);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  const double ms = ms_since(start);
  posix_spawn_file_actions_destroy(&actions);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::ifstream err(out_file.string() + ".err");
    std::stringstream text;
    text << err.rdbuf();
    die(command[0] + " " + (command.size() > 1 ? command[1] : "") + " failed: " + text.str());
  }
  return {ms, usage.ru_maxrss};
}

}  // namespace tovra::bench
