#include "support/watchdog.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <future>
#include <stdexcept>
#include <thread>

namespace tovra::testing {

bool finishes_within(std::chrono::milliseconds limit, const std::function<void()>& work,
                     const std::vector<std::filesystem::path>& fifos) {
  std::packaged_task<void()> task(work);
  std::future<void> done = task.get_future();
  std::thread runner(std::move(task));
  const bool in_time = done.wait_for(limit) == std::future_status::ready;
  // Both ends at once: a reader or a writer stuck in its open is let through,
  // and what it reads then ends.
  while (done.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
    for (const auto& fifo : fifos) {
      const int fd = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) ::close(fd);
    }
  }
  runner.join();
  done.get();  // passes on what the work threw
  return in_time;
}

void make_fifo(const std::filesystem::path& path) {
  if (::mkfifo(path.c_str(), 0600) != 0) {
    throw std::runtime_error("could not make the pipe " + path.string() + ": " + std::strerror(errno));
  }
}

}  // namespace tovra::testing
