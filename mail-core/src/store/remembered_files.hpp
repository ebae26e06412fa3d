#pragma once
// Files that one run of the command-line program reads many times (the
// settings and accounts file, the sealing key), opened once per run.
//
// Once turned on, a read gives the bytes read before as long as the file's
// identity is the same: device, inode, size, modification and change times.
// Every writer in the store replaces a file by renaming a new one over it,
// which gives it a new identity, so a change by this or another program is
// read afresh. Off unless turned on: an editor that rewrites a file in place
// within one clock tick would go unnoticed, which a one-command run can
// accept and a long-running program should not.

#include <filesystem>
#include <optional>
#include <string>

#include "common/result.hpp"

namespace tovra {

void remember_file_reads(bool on);

// read_regular_file, through the memory when it is on.
Result<std::optional<std::string>> read_remembered_file(const std::filesystem::path& path);

}  // namespace tovra
