#include "store/ended_reading.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>

namespace tovra {
namespace {

constexpr const char* kFileName = "ended-while-reading";
constexpr std::array kCrashSignals = {SIGSEGV, SIGBUS, SIGABRT, SIGTRAP, SIGFPE, SIGILL};

// Read by the signal handler: set once before the handlers are installed.
char g_record_path[PATH_MAX] = {};
std::atomic<bool> g_recording{false};
struct sigaction g_previous[NSIG] = {};

// The line of the message this thread reads; the handler only reads the
// pointer and length, never the string itself.
struct Reading {
  const char* data = nullptr;
  std::size_t size = 0;
  const ReadingMessage* innermost = nullptr;
};
thread_local Reading t_reading;

// A stack of its own for the handler of each thread that reads mail, so a
// crash by stack overflow (markup nested too deep, say) is noted too.
class AlternateStack {
 public:
  AlternateStack() : memory_(new char[kSize]) {
    stack_t stack{};
    stack.ss_sp = memory_.get();
    stack.ss_size = kSize;
    stack_t previous{};
    if (sigaltstack(nullptr, &previous) == 0 && (previous.ss_flags & SS_DISABLE) == 0) {
      memory_.reset();  // the thread has one already (a sanitiser's)
      return;
    }
    if (sigaltstack(&stack, nullptr) != 0) memory_.reset();
  }
  ~AlternateStack() {
    if (!memory_) return;
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    sigaltstack(&off, nullptr);
  }
  AlternateStack(const AlternateStack&) = delete;
  AlternateStack& operator=(const AlternateStack&) = delete;

 private:
  static constexpr std::size_t kSize = 64 * 1024;
  std::unique_ptr<char[]> memory_;
};

void on_crash(int signal, siginfo_t* info, void* context) {
  if (t_reading.size > 0 && g_record_path[0] != '\0') {
    const int fd = open(g_record_path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) {
      // One write of one short line: appended whole, even beside the other
      // program's.
      [[maybe_unused]] const ssize_t written = write(fd, t_reading.data, t_reading.size);
      close(fd);
    }
    t_reading.size = 0;
  }
  const struct sigaction& previous = g_previous[signal];
  if ((previous.sa_flags & SA_SIGINFO) != 0 && previous.sa_sigaction) {
    previous.sa_sigaction(signal, info, context);
    return;
  }
  if ((previous.sa_flags & SA_SIGINFO) == 0 && previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
    previous.sa_handler(signal);
    return;
  }
  // The default action: a trap or an abort would otherwise carry on.
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigaction(signal, &default_action, nullptr);
  raise(signal);
}

// Tabs and line ends would cut a line; a folder name may hold either.
void append_field(std::string& line, std::string_view field) {
  for (const char c : field) {
    if (c == '\t' || c == '\n' || c == '\\') {
      line += '\\';
      line += c == '\t' ? 't' : c == '\n' ? 'n' : '\\';
    } else {
      line += c;
    }
  }
}

std::string line_of(const MessageKey& key) {
  std::string line;
  append_field(line, key.account_id);
  line += '\t';
  append_field(line, key.folder);
  line += '\t';
  append_field(line, key.id);
  line += '\n';
  return line;
}

// The file's lines, read again only when it has changed. A refresh asks of
// every message it summarises: the file is looked at a few times a second at
// most, which is soon enough for a mark the other program adds.
class EndedMessages {
 public:
  bool holds(const std::string& line) {
    std::lock_guard lock(mutex_);
    const auto now = std::chrono::steady_clock::now();
    if (now - looked_at_ >= kLookAgain) {
      looked_at_ = now;
      read_if_changed();
    }
    return lines_.contains(line);
  }

 private:
  static constexpr std::chrono::milliseconds kLookAgain{250};

  void read_if_changed() {
    struct stat status {};
    if (stat(g_record_path, &status) != 0) {
      lines_.clear();
      size_ = -1;
      return;
    }
    if (status.st_size != size_ || status.st_mtim.tv_sec != modified_.tv_sec ||
        status.st_mtim.tv_nsec != modified_.tv_nsec) {
      lines_.clear();
      std::ifstream file(g_record_path);
      for (std::string read; std::getline(file, read);) lines_.insert(read + '\n');
      size_ = status.st_size;
      modified_ = status.st_mtim;
    }
  }

  std::mutex mutex_;
  std::chrono::steady_clock::time_point looked_at_{};
  off_t size_ = -1;
  timespec modified_{};
  std::set<std::string> lines_;
};

EndedMessages& ended_messages() {
  static EndedMessages* messages = new EndedMessages;  // lives as long as the process
  return *messages;
}

std::once_flag g_installed;

}  // namespace

void note_crashes_while_reading(const std::filesystem::path& config_dir) {
  std::call_once(g_installed, [&config_dir] {
    const std::string path = (config_dir / kFileName).string();
    if (path.size() >= sizeof g_record_path) return;
    std::memcpy(g_record_path, path.c_str(), path.size() + 1);
    for (const int signal : kCrashSignals) {
      struct sigaction action {};
      action.sa_sigaction = on_crash;
      action.sa_flags = SA_SIGINFO | SA_ONSTACK;
      sigemptyset(&action.sa_mask);
      sigaction(signal, &action, &g_previous[signal]);
    }
    g_recording.store(true, std::memory_order_release);
  });
}

ReadingMessage::ReadingMessage(const MessageKey& key) : line_(line_of(key)), outer_(t_reading.innermost) {
  thread_local AlternateStack stack;
  t_reading = {line_.data(), line_.size(), this};
}

ReadingMessage::~ReadingMessage() {
  if (outer_) {
    t_reading = {outer_->line_.data(), outer_->line_.size(), outer_};
  } else {
    t_reading = {};
  }
}

bool ended_the_program(const MessageKey& key) {
  if (!g_recording.load(std::memory_order_acquire)) return false;
  return ended_messages().holds(line_of(key));
}

}  // namespace tovra
