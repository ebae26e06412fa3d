#include "common/process_usage.hpp"

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tovra {
namespace {

// The first line of /proc/<pid>/<file>, empty when it cannot be read.
std::string proc_line(pid_t pid, const char* file) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/%s", static_cast<int>(pid), file);
  std::FILE* in = std::fopen(path, "re");
  if (in == nullptr) return {};
  char buffer[1024];
  const bool read = std::fgets(buffer, sizeof buffer, in) != nullptr;
  std::fclose(in);
  return read ? std::string(buffer) : std::string();
}

struct Stat {
  std::string name;
  char state = '?';
  long parent = 0;
  unsigned long long user = 0;    // clock ticks
  unsigned long long system = 0;  // clock ticks
  unsigned long long started = 0; // clock ticks after boot
};

// The command name is in parentheses and may hold any byte, ")" and blanks
// included: the fields after it start after the last ")".
std::optional<Stat> read_stat(pid_t pid) {
  const std::string line = proc_line(pid, "stat");
  const std::size_t open = line.find('(');
  const std::size_t close = line.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
  Stat stat;
  stat.name = line.substr(open + 1, close - open - 1);
  // state ppid pgrp session tty_nr tpgid flags minflt cminflt majflt cmajflt utime stime
  // cutime cstime priority nice num_threads itrealvalue starttime
  const int fields = std::sscanf(line.c_str() + close + 1,
                                 " %c %ld %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu %*d %*d %*d %*d %*d %*d %llu",
                                 &stat.state, &stat.parent, &stat.user, &stat.system, &stat.started);
  if (fields != 5) return std::nullopt;
  return stat;
}

}  // namespace

std::size_t resident_bytes(pid_t pid) {
  unsigned long size = 0;
  unsigned long resident = 0;
  if (std::sscanf(proc_line(pid, "statm").c_str(), "%lu %lu", &size, &resident) != 2) return 0;
  return static_cast<std::size_t>(resident) * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

std::optional<std::chrono::milliseconds> processor_time(pid_t pid) {
  const std::optional<Stat> stat = read_stat(pid);
  if (!stat) return std::nullopt;
  const long ticks = sysconf(_SC_CLK_TCK);
  if (ticks <= 0) return std::nullopt;
  return std::chrono::milliseconds((stat->user + stat->system) * 1000 / static_cast<unsigned long long>(ticks));
}

std::optional<std::uint64_t> start_ticks(pid_t pid) {
  const std::optional<Stat> stat = read_stat(pid);
  if (!stat) return std::nullopt;
  return stat->started;
}

std::vector<pid_t> descendant_processes(pid_t root, const std::string& name) {
  struct Seen {
    pid_t pid;
    pid_t parent;
    bool named;
  };
  std::vector<Seen> all;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return {};
  while (const dirent* entry = readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (pid <= 0 || *end != '\0') continue;
    const std::optional<Stat> stat = read_stat(static_cast<pid_t>(pid));
    if (!stat || stat->state == 'Z') continue;
    all.push_back({static_cast<pid_t>(pid), static_cast<pid_t>(stat->parent), stat->name == name});
  }
  closedir(proc);
  // Generations outward from the root, each found among the processes seen.
  std::vector<pid_t> found;
  std::vector<pid_t> generation = {root};
  while (!generation.empty()) {
    std::vector<pid_t> next;
    for (const Seen& process : all) {
      for (const pid_t parent : generation) {
        if (process.parent != parent || process.pid == root) continue;
        next.push_back(process.pid);
        if (process.named) found.push_back(process.pid);
      }
    }
    generation = std::move(next);
  }
  return found;
}

}  // namespace tovra
