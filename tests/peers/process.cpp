/*
 * Starts and stops child programs and offers the loopback socket helpers that go with them.
 * Long-running children are entered in a process-wide set when started and leave it once they are
 * reaped; an exit handler ends whatever is still in it. A typical start picks free ports, launches
 * the program, polls until it is ready and tries again with new ports if that fails. Short
 * commands are run to their end instead, with their output collected through a temporary file.
 */
#include "peers/process.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace tovra::peers {
namespace {

// Gives the child an empty stdin and appends its stdout to log_file; stderr is duplicated from
// descriptor 1, so that action must follow the one opening it. The program is looked up in PATH.
// posix_spawnp returns an error number rather than -1, which is turned into -1 here.
pid_t spawn(const std::vector<std::string>& argv, const std::string& log_file) {
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log_file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  int failed = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return failed ? -1 : pid;
}

// Inodes of the sockets this process holds open.
std::set<std::string> own_socket_inodes() {
  std::set<std::string> inodes;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    std::error_code link_error;
    const std::string target = std::filesystem::read_symlink(entry.path(), link_error).string();
    // Link targets look like "socket:[12345]", 14 characters long: skipping 8 and taking 14 - 9 =
    // 5 leaves "12345".
    if (!link_error && target.starts_with("socket:[")) inodes.insert(target.substr(8, target.size() - 9));
  }
  return inodes;
}

// Whether one of this process's sockets is connected to port and the peer has
// not closed it yet (state ESTABLISHED in the kernel's TCP tables).
bool holds_open_connection_to(unsigned short port) {
  const std::set<std::string> inodes = own_socket_inodes();
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // column titles
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
      fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
      const std::size_t colon = remote.rfind(':');
      // State 01 is ESTABLISHED. Once the peer closes, this side moves to CLOSE_WAIT and no longer
      // counts. Matching the inode leaves out other processes' connections to the same port.
      if (colon == std::string::npos || state != "01" || !inodes.contains(inode)) continue;
      // The port is the hexadecimal part after the last colon, so "0100007F:1F90" gives 8080.
      if (std::stoul(remote.substr(colon + 1), nullptr, 16) == port) return true;
    }
  }
  return false;
}

}  // namespace

// Returns the exit status, or -1 when the program could not be started or was ended by a signal. A
// file takes the output, so a talkative child cannot block on a full pipe while this waits for it.
int run_program(const std::vector<std::string>& argv, std::string* output) {
  char pattern[] = "/tmp/tovra-run-XXXXXX";
  int fd = ::mkstemp(pattern);
  if (fd < 0) return -1;
  ::close(fd);
  pid_t pid = spawn(argv, pattern);
  // The start value -1 does not count as a normal exit, so a failed waitpid also leads to the
  // result -1.
  int status = -1;
  if (pid > 0) {
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  if (output) {
    std::ifstream in(pattern, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    *output = text.str();
  }
  ::unlink(pattern);
  if (pid <= 0 || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

namespace {

std::mutex& running_mutex() {
  static std::mutex mutex;
  return mutex;
}

// Children started and not yet reaped; access it with running_mutex() held.
std::set<pid_t>& running() {
  static std::set<pid_t> pids;
  return pids;
}

// The process that started them: a forked child that exits leaves them be.
pid_t& running_owner() {
  // Fixed at the first call, which stop_at_exit() makes. A forked child inherits the stored value,
  // but its own getpid() differs.
  static pid_t owner = ::getpid();
  return owner;
}

// SIGTERM to each, then a few seconds for all of them to end (a server
// shuts down its own children first); what is left gets SIGKILL.
void stop_running_at_exit() {
  if (::getpid() != running_owner()) return;
  std::set<pid_t> left;
  {
    const std::lock_guard lock(running_mutex());
    // Emptying the shared set under the lock lets the slow waiting below run without holding it.
    left.swap(running());
  }
  for (pid_t pid : left) ::kill(pid, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!left.empty() && std::chrono::steady_clock::now() < deadline) {
    // 0 means still running. The pid itself means reaped just now, and -1 means there is no such
    // child any more; both leave the set.
    std::erase_if(left, [](pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) != 0; });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // SIGKILL cannot be caught or ignored, so waiting without WNOHANG is acceptable here.
  for (pid_t pid : left) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
}

}  // namespace

void stop_at_exit(pid_t pid) {
  // kill() treats 0 and -1 as whole groups of processes, so such values must not get into the set.
  if (pid <= 0) return;
  const std::lock_guard lock(running_mutex());
  running().insert(pid);
  (void)running_owner();
  // Registered once the set exists, so the handler runs before it is destroyed.
  static const bool registered = std::atexit(stop_running_at_exit) == 0;
  (void)registered;
}

// To be called after the child has been reaped: the system may then reuse its number, and the exit
// handler would signal an unrelated process.
void forget_at_exit(pid_t pid) {
  const std::lock_guard lock(running_mutex());
  running().erase(pid);
}

pid_t start_program(const std::vector<std::string>& argv, const std::filesystem::path& log_file) {
  pid_t pid = spawn(argv, log_file.string());
  if (pid <= 0) throw std::runtime_error("could not start " + argv.at(0));
  stop_at_exit(pid);
  return pid;
}

// Blocks until the child has ended. A pid of -1, as left by a failed wait_until_ready(), does
// nothing.
void stop_program(pid_t pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  forget_at_exit(pid);
}

// Polls ready() every 25 ms for up to 30 seconds, and notices a child that ends early instead of
// waiting out the time. On both failures the child is reaped and the caller's pid becomes -1, so a
// later stop_program() cannot hit a reused number. log() is called after the child has ended, so
// it can include its last output.
void wait_until_ready(pid_t& pid, const std::string& name, const std::function<bool()>& ready,
                      const std::function<std::string()>& log) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    if (ready()) return;
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      forget_at_exit(pid);
      pid = -1;
      const std::string how = WIFSIGNALED(status) ? "killed by signal " + std::to_string(WTERMSIG(status))
                                                  : "exit status " + std::to_string(WEXITSTATUS(status));
      throw std::runtime_error(name + " ended at start (" + how + "): " + log());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  stop_program(pid);
  pid = -1;
  throw std::runtime_error(name + " did not start listening: " + log());
}

// The port stays 0 in the address, so the kernel picks a free one, which getsockname then reports.
// The caller owns the returned descriptor.
int listen_on_loopback(int backlog, unsigned short* port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, backlog) != 0) {
    if (fd >= 0) ::close(fd);
    throw std::runtime_error("cannot listen on 127.0.0.1");
  }
  socklen_t size = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  *port = ntohs(address.sin_port);
  return fd;
}

// The port is free at the moment of the call, but another program may take it before it is used;
// start_on_free_ports() covers that by trying again.
unsigned short free_port() {
  unsigned short port = 0;
  ::close(listen_on_loopback(1, &port));
  return port;
}

void start_on_free_ports(const std::function<void()>& pick_ports, const std::function<void()>& start) {
  constexpr int kAttempts = 3;
  for (int attempt = 1;; ++attempt) {
    pick_ports();
    try {
      start();
      return;
    } catch (const std::runtime_error&) {
      // Failures 1 and 2 lead to new ports and another start, and the third is passed on. start
      // must leave nothing running when it throws, and exceptions other than runtime_error are not
      // retried.
      if (attempt == kAttempts) throw;
    }
  }
}

// The probe is a real connection that closes at once, so the server sees a client that sends
// nothing.
bool port_accepts(unsigned short port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

int connect_to_loopback(unsigned short port, int read_timeout_seconds) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  // A timeout of 0 means reads wait without limit.
  timeval limit{read_timeout_seconds, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Watches the kernel's tables instead of reading from the connection, so no data is taken from the
// client that owns it. After 10 seconds it returns without an error even if the connection is
// still open.
void wait_until_server_hangs_up(unsigned short port) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (holds_open_connection_to(port) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Replaces the file's earlier contents; the folder must already exist.
void write_text(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) throw std::runtime_error("could not write " + path.string());
}

}  // namespace tovra::peers
