#pragma once
// The loopback listener a browser sign-in waits on: 127.0.0.1, a port the
// system picks, and a wait that serves every browser connection at once, so
// an idle or speculative connection never holds up the real redirect.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace tovra {

// The end of a wait: the code of the redirect, or the redirect's refusal
// ("sign-in refused: {error} {description}", trimmed).
struct RedirectResult {
  bool refused = false;
  std::string text;
};

class LoopbackListener {
 public:
  // Errors: "could not open a local port for sign-in: {}"; the system's text
  // when the port cannot be read.
  static Result<LoopbackListener> open();

  LoopbackListener(LoopbackListener&& other) noexcept;
  LoopbackListener& operator=(LoopbackListener&&) = delete;
  LoopbackListener(const LoopbackListener&) = delete;
  ~LoopbackListener();

  std::uint16_t port() const { return port_; }

  // Answers every request with its page until a redirect carries the state
  // with a code or an error, or limit runs out. Each connection gets
  // read_limit to send its request line. Redirects without the state are
  // answered and ignored. Errors: "sign-in listener failed: {}", "sign-in
  // state did not match — start again" (time ran out after such a redirect),
  // "sign-in timed out — the browser never came back".
  Result<RedirectResult> wait_for_redirect(std::string_view state, std::chrono::milliseconds limit,
                                           std::chrono::milliseconds read_limit);

 private:
  LoopbackListener(int fd, std::uint16_t port) : fd_(fd), port_(port) {}
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

// Writes the response head and the page for message to a connected socket,
// completely. Errors: the system's text.
Status write_sign_in_page(int connection, std::string_view message);

}  // namespace tovra
