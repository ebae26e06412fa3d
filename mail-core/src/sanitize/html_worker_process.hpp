#pragma once
// One HTML helper process, spoken to over a socket pair that is its standard
// input and output. The parent bounds each parse: past the time budget or the
// memory bound the helper is killed, and a helper that ended (an assertion in
// the parser, a crash) only fails the parse it was given.

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "common/result.hpp"

#include "sanitize/html_worker_budget.hpp"

namespace tovra {

struct ParseLimits {
  std::chrono::milliseconds time;
  std::size_t resident_bytes;
  // A reply announcing more is refused before it is read.
  std::size_t reply_bytes = std::size_t{1} << 31;
};

class HtmlWorkerProcess {
 public:
  // Starts the program at `path`; it inherits no descriptor of this process
  // but its standard error, which goes to /dev/null.
  static Result<std::unique_ptr<HtmlWorkerProcess>> start(const std::string& path);
  ~HtmlWorkerProcess();  // kills and reaps the helper
  HtmlWorkerProcess(const HtmlWorkerProcess&) = delete;
  HtmlWorkerProcess& operator=(const HtmlWorkerProcess&) = delete;

  enum class Outcome {
    answered,
    not_delivered,  // the helper had ended before it took the request
    failed,         // it ended, was killed at a limit, or answered nonsense
  };
  // Sends one request payload and waits for the reply payload. After any
  // outcome but `answered` the helper is gone and this object is spent.
  Outcome exchange(std::string_view request, const ParseLimits& limits, std::string& reply);

  // Whether a helper between parses is still there: an idle helper never
  // writes, so anything to read on its socket is its end.
  bool alive() const;

  pid_t pid() const { return pid_; }

 private:
  HtmlWorkerProcess(pid_t pid, int socket) : pid_(pid), socket_(socket) {}
  void end();

  pid_t pid_;
  int socket_;
};

}  // namespace tovra
