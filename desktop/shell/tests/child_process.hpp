#pragma once
// A program the smoke tests start: its standard input and output as pipes
// (read line by line with a time limit), its standard error into a file. The
// process is killed when the object goes.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tovra::testing {

class ChildProcess {
 public:
  // Starts argv[0] with this process's environment plus `environment`;
  // `output_fd` (when not -1) is an extra descriptor the child inherits.
  ChildProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment,
               const std::filesystem::path& stderr_file, int extra_fd = -1);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  void write_line(const std::string& line);
  // The next line of standard output, none when the time runs out or it ended.
  std::optional<std::string> read_line(std::chrono::milliseconds limit);
  // Waits for the process to end; its exit status, or none after the limit.
  std::optional<int> wait(std::chrono::milliseconds limit);

 private:
  pid_t pid_ = -1;
  int input_ = -1, output_ = -1;
  std::string buffered_;
};

// A process below another, as /proc shows it now.
struct Descendant {
  pid_t pid = 0;
  std::string name;  // the kernel keeps its first 15 characters
  char state = '?';  // 'Z' once it has ended and not been waited for
};

// Every process below root (children, theirs, and so on), root left out.
std::vector<Descendant> descendants(pid_t root);

// Xvfb on a display it picks itself (-displayfd), for the life of the object.
class VirtualDisplay {
 public:
  explicit VirtualDisplay(const std::filesystem::path& log);
  ~VirtualDisplay();
  // ":N", empty when Xvfb did not start.
  const std::string& name() const { return name_; }

 private:
  std::optional<ChildProcess> server_;
  std::string name_;
};

}  // namespace tovra::testing
