#pragma once
// Whole reads and writes of an open descriptor, the one way the store moves
// bytes: a call a signal interrupted is made again, a short write goes on
// where it stopped, and a read stops at a size limit.

#include <sys/types.h>

#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace tovra {

// Writes all of bytes: at the descriptor's position (or its end, for one
// opened with O_APPEND), or with pwrite from offset when one is given.
// 0, or the errno that stopped it (EIO for a write that wrote nothing).
int write_all(int fd, std::string_view bytes, std::optional<off_t> offset = std::nullopt);

// Everything to the end: from the descriptor's position, or with pread from
// offset when one is given. The error is the system's text, or "it holds
// more than {most} bytes" once more than most have come.
Result<std::string> read_to_end(int fd, std::size_t most = std::numeric_limits<std::size_t>::max(),
                                std::optional<off_t> offset = std::nullopt);

}  // namespace tovra
