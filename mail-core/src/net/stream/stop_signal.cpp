/*
 * Pairs an atomic flag with an eventfd: pull() sets the flag before it writes, so a wait the
 * descriptor wakes finds pulled() already true.
 */
#include "net/stream/stop_signal.hpp"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace tovra::net {

StopSignal::StopSignal() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

StopSignal::~StopSignal() {
  if (fd_ >= 0) ::close(fd_);
}

void StopSignal::pull() {
  if (pulled_.exchange(true)) return;
  if (fd_ >= 0) {
    const std::uint64_t one = 1;
    (void)!::write(fd_, &one, sizeof one);  // never read back: it stays readable
  }
}

}  // namespace tovra::net
