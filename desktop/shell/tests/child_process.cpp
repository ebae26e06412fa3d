/*
 * Starts programs with piped input and output, talks to them line by line, and ends and reaps
 * them. The process id is the shared state: it is positive while a child is running or still to be
 * reaped, and waiting successfully resets it, which tells the destructor there is nothing left to
 * stop. The virtual display is built on the same class, with an extra pipe on which the server
 * reports its number. The /proc walk stands apart and works on a snapshot.
 */
#include "child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <thread>

#include "peers/process.hpp"

extern char** environ;

namespace tovra::testing {

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment,
                           const std::filesystem::path& stderr_file, int extra_fd) {
  // Both pipes are close-on-exec, so the child keeps only the copies that dup2 places on
  // descriptors 0 and 1.
  int to_child[2], from_child[2];
  if (pipe2(to_child, O_CLOEXEC) != 0) return;
  if (pipe2(from_child, O_CLOEXEC) != 0) return;
  std::map<std::string, std::string> merged;
  for (char** entry = environ; *entry; ++entry) {
    std::string text(*entry);
    // Splits at the first equals sign, so a value may hold more of them: A=b=c gives the name A
    // and the value b=c.
    std::size_t equals = text.find('=');
    if (equals != std::string::npos) merged[text.substr(0, equals)] = text.substr(equals + 1);
  }
  for (const auto& [name, value] : environment) merged[name] = value;
  std::vector<std::string> env_texts;
  for (const auto& [name, value] : merged) env_texts.push_back(name + "=" + value);
  // The pointers lead into the strings, so each vector of strings must be complete before its
  // pointers are taken; growing it later could move the text.
  std::vector<char*> env_pointers, arg_pointers;
  for (auto& text : env_texts) env_pointers.push_back(text.data());
  env_pointers.push_back(nullptr);
  std::vector<std::string> args = argv;
  for (auto& text : args) arg_pointers.push_back(text.data());
  arg_pointers.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
  posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, stderr_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (extra_fd >= 0) posix_spawn_file_actions_adddup2(&actions, extra_fd, extra_fd);  // clears close-on-exec
  if (posix_spawn(&pid_, arg_pointers[0], &actions, nullptr, arg_pointers.data(), env_pointers.data()) != 0) pid_ = -1;
  peers::stop_at_exit(pid_);
  posix_spawn_file_actions_destroy(&actions);
  // The child's ends must be closed here: while this process held the write end of the output
  // pipe, read_line would never see end of file.
  close(to_child[0]);
  close(from_child[1]);
  input_ = to_child[1];
  output_ = from_child[0];
}

ChildProcess::~ChildProcess() {
  if (input_ >= 0) close(input_);
  if (output_ >= 0) close(output_);
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    // Allows three seconds after SIGTERM. If that is not enough, SIGKILL cannot be ignored, so the
    // blocking waitpid that follows reaps the child.
    if (!wait(std::chrono::milliseconds(3000))) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      peers::forget_at_exit(pid_);
    }
  }
}

void ChildProcess::write_line(const std::string& line) {
  std::string text = line + "\n";
  std::size_t sent = 0;
  while (sent < text.size()) {
    // A pipe may accept only part of the text, so the loop goes on from the first unsent byte.
    ssize_t wrote = ::write(input_, text.data() + sent, text.size() - sent);
    if (wrote <= 0) return;
    sent += static_cast<std::size_t>(wrote);
  }
}

std::optional<std::string> ChildProcess::read_line(std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (true) {
    // Looks in the buffer before polling, because one read can bring several lines; the surplus
    // serves later calls, even with a limit of zero.
    std::size_t end = buffered_.find('\n');
    if (end != std::string::npos) {
      std::string line = buffered_.substr(0, end);
      buffered_.erase(0, end + 1);
      return line;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd watch{output_, POLLIN, 0};
    // A timeout or an interrupted poll goes back to the deadline check, which decides whether to
    // give up.
    if (poll(&watch, 1, static_cast<int>(left.count())) <= 0) continue;
    char chunk[4096];
    ssize_t got = ::read(output_, chunk, sizeof chunk);
    if (got <= 0) return std::nullopt;
    buffered_.append(chunk, static_cast<std::size_t>(got));
  }
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (pid_ > 0) {
    int status = 0;
    pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      peers::forget_at_exit(pid_);
      // Once reaped, the id may be reused by the system, so it is dropped to keep the destructor
      // from signalling a stranger. A second wait then returns none at once.
      pid_ = -1;
      // An end by signal is reported as a shell does it: SIGKILL, signal 9, gives 137.
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return std::nullopt;
}

std::vector<Descendant> descendants(pid_t root) {
  struct Row {
    Descendant process;
    pid_t parent = 0;
  };
  std::vector<Row> rows;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string id = entry.path().filename().string();
    if (id.empty() || !std::isdigit(static_cast<unsigned char>(id[0]))) continue;
    // "pid (name) state ppid ...": the name may hold spaces and parentheses.
    std::ifstream stat(entry.path() / "stat");
    const std::string text((std::istreambuf_iterator<char>(stat)), {});
    // The last closing parenthesis ends the name: "42 (a) b) S 7" gives the name "a) b", state S
    // and parent 7. A process that went during the scan leaves no text and is skipped.
    const std::size_t open = text.find('('), close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) continue;
    Row row;
    row.process.pid = static_cast<pid_t>(std::stol(id));
    row.process.name = text.substr(open + 1, close - open - 1);
    std::istringstream rest(text.substr(close + 1));
    rest >> row.process.state >> row.parent;
    if (rest) rows.push_back(std::move(row));
  }
  std::set<pid_t> below = {root};
  std::vector<Descendant> found;
  // Rows may list a child before its parent, so passes repeat until one adds nothing. With root 10
  // and rows 30 (parent 20), then 20 (parent 10), the first pass finds 20 and the second 30.
  for (bool grew = true; grew;) {
    grew = false;
    for (const Row& row : rows) {
      if (below.contains(row.parent) && below.insert(row.process.pid).second) {
        found.push_back(row.process);
        grew = true;
      }
    }
  }
  return found;
}

VirtualDisplay::VirtualDisplay(const std::filesystem::path& log) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return;
  // The descriptor's number is passed as text, so the child must inherit it under that same
  // number, which the last argument arranges.
  server_.emplace(std::vector<std::string>{"/usr/bin/Xvfb", "-displayfd", std::to_string(ends[1]), "-screen", "0",
                                           "1600x1000x24", "-nolisten", "tcp", "-noreset"},
                  std::map<std::string, std::string>{}, log, ends[1]);
  // With this copy closed, the read below meets end of file if the server ends without reporting a
  // number.
  close(ends[1]);
  std::string number;
  pollfd watch{ends[0], POLLIN, 0};
  // The ten seconds apply to each byte, not to the whole number. The newline ends it: "99" and a
  // newline give ":99".
  while (poll(&watch, 1, 10000) > 0) {
    char c;
    if (::read(ends[0], &c, 1) != 1 || c == '\n') break;
    number.push_back(c);
  }
  close(ends[0]);
  if (!number.empty()) name_ = ":" + number;
}

VirtualDisplay::~VirtualDisplay() = default;

}  // namespace tovra::testing
