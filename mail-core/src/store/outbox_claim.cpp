#include <unistd.h>

#include <cerrno>

#include "store/outbox.hpp"
#include "store/replace_file.hpp"

namespace tovra {
namespace fs = std::filesystem;

fs::path outbox_claim_path(const fs::path& config_dir, std::string_view id) {
  return outbox_folder(config_dir) / (std::string(id) + ".claim");
}

OutboxClaim::OutboxClaim(OutboxClaim&& other) noexcept : id_(std::move(other.id_)), fd_(other.fd_) {
  other.fd_ = -1;
}

OutboxClaim& OutboxClaim::operator=(OutboxClaim&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    id_ = std::move(other.id_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

OutboxClaim::~OutboxClaim() {
  if (fd_ >= 0) ::close(fd_);  // closing the descriptor releases the flock
}

Result<OutboxClaim> claim_outbox_entry(const fs::path& config_dir, std::string_view id) {
  auto path = outbox_entry_path(config_dir, id);
  if (!path) return std::move(path).take_error();
  return claim_entry_file(id, *path, outbox_claim_path(config_dir, id));
}

Result<OutboxClaim> claim_entry_file(std::string_view id, const fs::path& entry, const fs::path& claim) {
  if (!something_at(entry)) return fail("that message is no longer in the outbox");
  const int fd = lock_file_at(claim, /*wait=*/false);
  if (fd < 0) {
    if (errno == ENOENT) return fail("that message is no longer in the outbox");
    if (errno == EWOULDBLOCK) return fail("that message is already being sent by another send pass");
    return fail("could not claim the outbox entry: " + system_error_text(errno));
  }
  OutboxClaim held(std::string(id), fd);
  // The holder before us may have delivered and removed the entry: what is
  // claimed must still be queued. A claim of nothing is not kept on disk.
  if (!something_at(entry)) {
    ::unlink(claim.c_str());
    return fail("that message is no longer in the outbox");
  }
  return held;
}

}  // namespace tovra
