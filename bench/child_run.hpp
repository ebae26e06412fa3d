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
  int exit_code = -1;  // -1: ended by a signal
};

// Runs command with standard input from /dev/null and its output and error
// output to the files given, in env (default: this process's environment).
inline Sample spawn_and_wait(const std::vector<std::string>& command, const std::string& out_path,
                             const std::string& err_path, char** env = environ) {
  std::vector<char*> argv;
  for (const auto& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const auto start = Clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), env) != 0) die("could not start " + command[0]);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  const double ms = ms_since(start);
  posix_spawn_file_actions_destroy(&actions);
  return {ms, usage.ru_maxrss, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// The same with the output to out_file and the error output beside it; a
// failing run ends the benchmark with that error output.
inline Sample run_child(const std::vector<std::string>& command, const std::filesystem::path& out_file) {
  const std::string err_path = out_file.string() + ".err";
  Sample sample = spawn_and_wait(command, out_file.string(), err_path);
  if (sample.exit_code != 0) {
    std::ifstream err(err_path);
    std::stringstream text;
    text << err.rdbuf();
    die(command[0] + " " + (command.size() > 1 ? command[1] : "") + " failed: " + text.str());
  }
  return sample;
}

}  // namespace tovra::bench
