// tovra-html-worker: the HTML parse of both programs, in a process of its
// own. Reads parse requests from standard input and writes each result to
// standard output (html_worker_protocol.hpp) until its input ends. Whatever
// markup makes the parser do, only this process suffers it; the program that
// started it shows such a message as its text. It ends with the program that
// started it, also in the middle of a parse or while stopped, and a parse past its CPU time
// ends it even when no program is left to.
#include <malloc.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <string>
#include <thread>

#include "sanitize/html_worker_budget.hpp"
#include "sanitize/html_worker_protocol.hpp"
#include "sanitize/sanitize_html.hpp"

namespace {

// A bound that holds between the parent's looks at the helper's memory, well
// above what the parent allows the longest body. Under AddressSanitizer the
// address space is mostly reserved shadow, so the parent's watch on resident
// memory is the only bound there.
void limit_address_space() {
#if !TOVRA_ADDRESS_SANITIZER
  const rlim_t bound = rlim_t{4} << 30;
  const rlimit limit{bound, bound};
  setrlimit(RLIMIT_AS, &limit);
#endif
}

constexpr int kIdleBeforeTrim = 1000;  // milliseconds

// The kernel ends this process when the thread that started it ends, which
// is one that lasts as long as the program: SIGKILL reaches it even while it
// is stopped, when nothing of its own runs. A parent gone before that was
// asked for is no longer the parent named on the command line. The socket's
// hang-up is watched too, for a helper started without a parent named: the
// parent writes nothing while a parse runs, so the socket reports only that.
void end_with_parent(const char* parent) {
  if (parent) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (std::to_string(getppid()) != parent) _exit(0);
  }
  std::thread([] {
    for (;;) {
      pollfd socket{STDIN_FILENO, POLLRDHUP, 0};
      if (poll(&socket, 1, -1) > 0 && (socket.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0) _exit(0);
    }
  }).detach();
}

// The CPU time this process may use up to the end of the next parse: past
// it the kernel ends the process (SIGXCPU), even when the parent that
// watches the clock is gone.
void limit_cpu_time(std::size_t html_bytes) {
  rusage used{};
  rlimit limit{};
  if (getrusage(RUSAGE_SELF, &used) != 0 || getrlimit(RLIMIT_CPU, &limit) != 0) return;
  const rlim_t spent = static_cast<rlim_t>(used.ru_utime.tv_sec + used.ru_stime.tv_sec + 1);
  limit.rlim_cur = std::min(spent + tovra::parse_cpu_seconds(html_bytes), limit.rlim_max);
  setrlimit(RLIMIT_CPU, &limit);
}

bool read_exactly(std::string& out, std::size_t size) {
  out.resize(size);
  std::size_t have = 0;
  while (have < size) {
    const ssize_t got = read(STDIN_FILENO, out.data() + have, size - have);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    have += static_cast<std::size_t>(got);
  }
  return true;
}

bool write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t wrote = write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  limit_address_space();
  end_with_parent(argc > 1 ? argv[1] : nullptr);
  std::string header;
  std::string payload;
  while (read_exactly(header, tovra::kFrameHeaderBytes)) {
    const std::uint64_t size = tovra::decode_frame_header(header);
    if (size > tovra::kMaxFrameBytes || !read_exactly(payload, size)) return 1;
    const std::optional<tovra::HtmlParseRequest> request = tovra::decode_parse_request(payload);
    if (!request) return 1;
    limit_cpu_time(request->html.size());
    const std::string reply =
        tovra::encode_parse_reply(tovra::sanitize_html_in_process(request->html, request->options));
    if (!write_all(tovra::encode_frame_header(reply.size())) || !write_all(reply)) return 1;
    payload = std::string();
    // A helper left idle gives its memory back, so the parent's bound on
    // memory stays one on a single parse; one parse right after another
    // reuses it (giving it back costs as much as the parse of a long body).
    pollfd input{STDIN_FILENO, POLLIN, 0};
    if (poll(&input, 1, kIdleBeforeTrim) == 0) malloc_trim(0);
  }
  return 0;
}
