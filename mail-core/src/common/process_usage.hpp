#pragma once
// What another process of this machine uses, read from /proc: its resident
// memory and the processor time it has had. For the watches kept over the
// helper and web processes, which end one that runs away.

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tovra {

// Resident bytes (statm's second field); 0 when the process is gone.
std::size_t resident_bytes(pid_t pid);

// User and system time together (stat's utime and stime); nothing when the
// process is gone.
std::optional<std::chrono::milliseconds> processor_time(pid_t pid);

// When the process started, in clock ticks after boot (stat's starttime):
// with its id, it names one run of a program, as an id may be used again.
// Nothing when the process is gone.
std::optional<std::uint64_t> start_ticks(pid_t pid);

// The processes started by `root`, at any remove (a sandbox may stand
// between), whose command name (stat's second field, at most 15 bytes) is
// `name`; zombies left out.
std::vector<pid_t> descendant_processes(pid_t root, const std::string& name);

}  // namespace tovra
