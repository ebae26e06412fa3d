#include "store/fd_io.hpp"

#include <unistd.h>

#include <cerrno>

#include "store/replace_file.hpp"

namespace tovra {

int write_all(int fd, std::string_view bytes, std::optional<off_t> offset) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const char* data = bytes.data() + done;
    const std::size_t left = bytes.size() - done;
    const ssize_t n = offset ? ::pwrite(fd, data, left, *offset + static_cast<off_t>(done)) : ::write(fd, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

Result<std::string> read_to_end(int fd, std::size_t most, std::optional<off_t> offset) {
  std::string bytes;
  char buffer[64 * 1024];
  for (;;) {
    // Read on past any size known beforehand: a file that grows meanwhile is
    // refused once it is over the limit, not read without end.
    if (bytes.size() > most) return fail("it holds more than " + std::to_string(most) + " bytes");
    const ssize_t n = offset ? ::pread(fd, buffer, sizeof buffer, *offset + static_cast<off_t>(bytes.size()))
                             : ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(system_error_text(errno));
    }
    if (n == 0) return bytes;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace tovra
