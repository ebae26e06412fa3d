/*
 * Mounts a tmpfs of limited size for the life of an object and uses up its room through one file,
 * filler, which free_up deletes. A refused mount does not throw, so callers ask mounted() before
 * filling: the fill methods write to whatever disk holds the folder.
 */
#include "support/small_disk.hpp"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tovra::testing {

namespace fs = std::filesystem;

SmallDisk::SmallDisk(fs::path at, const std::string& size) : at_(std::move(at)) {
  fs::create_directories(at_);
  const std::string options = "size=" + size + ",mode=0700";
  if (::mount("tovra-test", at_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0) {
    mounted_ = true;
  } else {
    refusal_ = std::strerror(errno);
  }
}

SmallDisk::~SmallDisk() {
  // A plain umount fails while something on the disk is still in use; the lazy detach then takes
  // it out of the folder tree at once.
  if (mounted_ && ::umount(at_.c_str()) != 0) ::umount2(at_.c_str(), MNT_DETACH);
}

namespace {

std::uint64_t free_bytes(const fs::path& at) {
  struct statvfs about {};
  // Zero on failure also ends the loop in fill_leaving.
  if (::statvfs(at.c_str(), &about) != 0) return 0;
  return static_cast<std::uint64_t>(about.f_bavail) * about.f_frsize;
}

}  // namespace

void SmallDisk::fill_leaving(std::uint64_t left) const {
  const int fd = ::open((at_ / "filler").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  const std::string block(4096, 'x');
  for (std::uint64_t free = free_bytes(at_); free > left; free = free_bytes(at_)) {
    // The last write is trimmed, but tmpfs hands out whole pages: with 4096-byte pages, 8192 free
    // and 6000 to leave, 2192 bytes are written and 4096 stay free.
    const std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), free - left));
    if (::write(fd, block.data(), size) <= 0) break;
  }
  ::close(fd);
}

void SmallDisk::fill() const {
  fill_leaving(0);
  // Whatever a page's rounding left: byte by byte until the disk refuses.
  const int fd = ::open((at_ / "filler").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  const std::string byte = "x";
  while (::write(fd, byte.data(), 1) > 0) {
  }
  // Any failed write ends the loop; this checks that a full disk was the cause.
  EXPECT_EQ(errno, ENOSPC);
  ::close(fd);
}

void SmallDisk::free_up() const {
  std::error_code ignored;
  fs::remove(at_ / "filler", ignored);
}

}  // namespace tovra::testing
