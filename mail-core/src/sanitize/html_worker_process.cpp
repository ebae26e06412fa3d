/*
 * Starts a helper program, trades length-prefixed frames with it over one socket, and kills it
 * once an exchange goes wrong. start() makes the socket pair and has a long-lived thread do the
 * spawning, waiting for its result; the object returned then owns the pid and the parent's end of
 * the socket. exchange() runs a poll loop that sends the whole request before it reads the reply,
 * looking at the clock and the helper's memory on each pass. When a running helper fails, end()
 * kills and reaps it and sets pid_ to -1, which later calls take as a spent object.
 */
#include "sanitize/html_worker_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <future>
#include <mutex>
#include <string>
#include <thread>

#include "common/process_usage.hpp"
#include "sanitize/html_worker_protocol.hpp"

extern char** environ;

namespace tovra {
namespace {

using Clock = std::chrono::steady_clock;

// How often the helper's memory is looked at while it works.
constexpr std::chrono::milliseconds kMemoryCheckEvery{10};

// Owns the file actions and attributes of one spawn. run() appends to them, so each spawn takes a
// fresh object, and copying is deleted because both copies would destroy the same state.
class Spawn {
 public:
  Spawn() {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attributes_);
  }
  ~Spawn() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attributes_);
  }
  Spawn(const Spawn&) = delete;
  Spawn& operator=(const Spawn&) = delete;

  // Returns 0 or an error number, as posix_spawn does, rather than setting errno; `pid` means
  // something only after 0.
  int run(const std::string& path, int child_socket, pid_t& pid) {
    // The duplicates lose the socket's close-on-exec flag, so they outlive the exec, while the
    // original descriptor does not. The duplicating has to come before the closing of everything
    // above standard error.
    posix_spawn_file_actions_adddup2(&actions_, child_socket, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions_, child_socket, STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions_, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // Whatever this process holds open without close-on-exec stays here.
    posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1);
    // The helper starts with the default signal handling and nothing blocked,
    // whatever thread of this process starts it.
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    // An ignored signal stays ignored across exec, so these are set back to their defaults by
    // name.
    for (const int signal : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGCHLD}) sigaddset(&defaults, signal);
    posix_spawnattr_setsigmask(&attributes_, &none);
    posix_spawnattr_setsigdefault(&attributes_, &defaults);
    posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // The helper checks that its parent is still this process once it has
    // asked to end with it.
    std::string parent = std::to_string(getpid());
    char* argv[] = {const_cast<char*>(path.c_str()), parent.data(), nullptr};
    return posix_spawn(&pid, path.c_str(), &actions_, &attributes_, argv, environ);
  }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
};

// Helpers are spawned by one thread that lasts as long as the program: the
// kernel's parent-death signal, which a helper asks for, is sent when the
// thread that spawned it ends, and the threads that want a helper may end
// long before the program does.
class Spawner {
 public:
  // The spawner of this process: a child forked from it has none of its
  // parent's threads, so it gets its own.
  static Spawner& of_this_process() {
    static std::mutex guard;
    static Spawner* spawner = nullptr;
    static pid_t owner = 0;
    std::lock_guard lock(guard);
    // After a fork the child inherits the pointer but not the thread behind it, and a task queued
    // there would never run. The pid comparison catches that.
    if (!spawner || owner != getpid()) {
      spawner = new Spawner;
      owner = getpid();
    }
    return *spawner;
  }

  int spawn(const std::string& path, int child_socket, pid_t& pid) {
    // The captures are references to the caller's variables. They stay valid because the caller
    // waits in done.get() until the task has run, which is also when `pid` has been written.
    std::packaged_task<int()> task([&] { return Spawn().run(path, child_socket, pid); });
    std::future<int> done = task.get_future();
    {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
    return done.get();
  }

 private:
  Spawner() {
    // The detached thread keeps using `this`, so a Spawner is never deleted, not even when a
    // forked child replaces it.
    std::thread([this] {
      for (;;) {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return !tasks_.empty(); });
        std::packaged_task<int()> task = std::move(tasks_.front());
        tasks_.pop_front();
        // Unlocked before the task runs, so other threads can queue theirs while a spawn is under
        // way; tasks still run one at a time, in order.
        lock.unlock();
        task();
      }
    }).detach();
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::packaged_task<int()>> tasks_;
};

}  // namespace

Result<std::unique_ptr<HtmlWorkerProcess>> HtmlWorkerProcess::start(const std::string& path) {
  int sockets[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) {
    return fail(std::string("could not make a socket pair for the HTML helper: ") + std::strerror(errno));
  }
  pid_t pid = 0;
  const int error = Spawner::of_this_process().spawn(path, sockets[1], pid);
  // The parent drops its copy of the helper's end. While it stayed open, the helper's exit would
  // not show as end of stream on sockets[0].
  close(sockets[1]);
  if (error != 0) {
    close(sockets[0]);
    return fail("could not start the HTML helper " + path + ": " + std::strerror(error));
  }
  // Waits below are bounded by poll, never by a blocking call.
  fcntl(sockets[0], F_SETFL, fcntl(sockets[0], F_GETFL) | O_NONBLOCK);
  return std::unique_ptr<HtmlWorkerProcess>(new HtmlWorkerProcess(pid, sockets[0]));
}

HtmlWorkerProcess::~HtmlWorkerProcess() { end(); }

// Does nothing the second time, so the destructor can follow a failed exchange. Until waitpid
// reaps the helper its pid cannot be reused, so the kill reaches the right process.
void HtmlWorkerProcess::end() {
  if (pid_ <= 0) return;
  close(socket_);
  kill(pid_, SIGKILL);
  while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

bool HtmlWorkerProcess::alive() const {
  if (pid_ <= 0) return false;
  pollfd watched{socket_, POLLIN, 0};
  // A timeout of 0 makes this a look, not a wait. Only a result of 0 counts as alive: a hangup,
  // unexpected bytes or a poll error all give false.
  return poll(&watched, 1, 0) == 0;
}

HtmlWorkerProcess::Outcome HtmlWorkerProcess::exchange(std::string_view request, const ParseLimits& limits,
                                                       std::string& reply) {
  if (pid_ <= 0) return Outcome::not_delivered;
  // One deadline covers sending and receiving together; progress does not extend it.
  const Clock::time_point deadline = Clock::now() + limits.time;
  const std::string header = encode_frame_header(request.size());
  std::size_t sent = 0;
  const std::size_t to_send = header.size() + request.size();
  std::string reply_header;
  std::uint64_t reply_bytes = 0;
  bool have_header = false;
  reply.clear();
  char buffer[64 * 1024];
  for (;;) {
    const Clock::time_point now = Clock::now();
    if (now >= deadline || resident_bytes(pid_) > limits.resident_bytes) {
      end();
      return Outcome::failed;
    }
    // The cast drops fractions, so 0.4 ms left would become a wait of 0 and spin; the added
    // millisecond makes it 1. With 500 ms left the wait is 10 ms, so memory is looked at again
    // even if the helper stays silent.
    const auto wait = std::min(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now) +
                                   std::chrono::milliseconds(1),
                               kMemoryCheckEvery);
    pollfd watched{socket_, static_cast<short>(sent < to_send ? POLLOUT : POLLIN), 0};
    const int ready = poll(&watched, 1, static_cast<int>(wait.count()));
    if (ready < 0 && errno != EINTR) {
      end();
      return Outcome::failed;
    }
    // A timeout or an interrupted poll goes back to the top, where both limits are checked again.
    if (ready <= 0) continue;
    if (sent < to_send) {
      // `sent` counts header and request as one stream: with an 8-byte header and 108 bytes sent,
      // the next piece starts at request byte 100.
      const std::string_view piece = sent < header.size() ? std::string_view(header).substr(sent)
                                                          : request.substr(sent - header.size());
      const ssize_t wrote = send(socket_, piece.data(), piece.size(), MSG_NOSIGNAL);
      if (wrote < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (wrote <= 0) {
        // Only a failure before the first byte was accepted counts as not delivered; after a
        // partial send the outcome is `failed`.
        const bool untouched = sent == 0;
        end();
        return untouched ? Outcome::not_delivered : Outcome::failed;
      }
      sent += static_cast<std::size_t>(wrote);
      continue;
    }
    // Never asks for more than the current header or payload still lacks, so header bytes cannot
    // end up in `reply`.
    const std::size_t wanted = have_header ? reply_bytes - reply.size() : kFrameHeaderBytes - reply_header.size();
    const ssize_t got = recv(socket_, buffer, std::min(wanted, sizeof buffer), 0);
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (got <= 0) {
      end();
      return Outcome::failed;
    }
    if (!have_header) {
      reply_header.append(buffer, static_cast<std::size_t>(got));
      if (reply_header.size() < kFrameHeaderBytes) continue;
      reply_bytes = decode_frame_header(reply_header);
      // Checked before any payload byte is stored, so an announced length over either bound costs
      // no memory.
      if (reply_bytes > kMaxFrameBytes || reply_bytes > limits.reply_bytes) {
        end();
        return Outcome::failed;
      }
      have_header = true;
    } else {
      reply.append(buffer, static_cast<std::size_t>(got));
    }
    // Also reached straight after the header, so a reply of length 0 is complete without another
    // read, which would otherwise wait until the deadline.
    if (reply.size() == reply_bytes) return Outcome::answered;
  }
}

}  // namespace tovra
