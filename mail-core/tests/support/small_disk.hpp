#pragma once
// A small tmpfs mounted at a folder for the length of a test, to meet a full
// disk the way a user does. Mounting needs root (the tests run as root in
// CI); when it is refused, the test says why and skips.

#include <cstdint>
#include <filesystem>
#include <string>

namespace tovra::testing {

class SmallDisk {
 public:
  // Mounts a tmpfs of `size` (as mount(8) writes it: "512k", "8m") at `at`,
  // made first when missing.
  SmallDisk(std::filesystem::path at, const std::string& size);
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& refusal() const { return refusal_; }

  // Writes a file until the disk takes no more.
  void fill() const;
  // Writes a file until about `left` bytes of the disk are free.
  void fill_leaving(std::uint64_t left) const;
  // Removes what fill wrote: the disk has room again.
  void free_up() const;

 private:
  std::filesystem::path at_;
  bool mounted_ = false;
  std::string refusal_;
};

}  // namespace tovra::testing
