#pragma once
// Reading zip archives: one open archive per call, closed when the object
// goes, so two calls may read the same file at once.

#include <filesystem>
#include <cstddef>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

struct zip;

namespace tovra {

class ZipArchive {
 public:
  // Opens the file and reads its central directory. Errors: "could not open
  // {path}: {}" when the file cannot be opened, "{path} is not a readable
  // archive: {}" when it is not a zip archive this reader understands.
  static Result<ZipArchive> open(const std::filesystem::path& path);

  // The whole decompressed content of the entry named exactly `name` (byte
  // for byte, case-sensitive), with its CRC-32 and size checked against the
  // archive's record. std::nullopt when there is no such entry or it cannot be
  // opened; an error sentence when reading it fails, and when the entry holds
  // more than `limit` bytes: refused on its recorded size before anything is
  // inflated, and checked again while inflating, so a small archive that
  // inflates to gigabytes costs neither the time nor the memory.
  Result<std::optional<std::string>> read_entry(const std::string& name, std::size_t limit) const;

  // The same reading through one fixed buffer: each piece of the content is
  // handed to `piece` in order and not kept, so an entry of any size costs no
  // more memory than the buffer. false where read_entry gives std::nullopt;
  // the same error sentences. Pieces handed over before a checksum error are
  // part of what failed.
  Result<bool> read_entry_in_pieces(const std::string& name, const std::function<void(std::string_view)>& piece,
                                    std::size_t limit = std::numeric_limits<std::size_t>::max()) const;

 private:
  struct Closer {
    void operator()(struct zip* archive) const;
  };
  explicit ZipArchive(struct zip* archive) : archive_(archive) {}
  std::unique_ptr<struct zip, Closer> archive_;
};

}  // namespace tovra
