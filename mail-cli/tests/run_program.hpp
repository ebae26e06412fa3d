#pragma once
// Runs the built tovramail as a child process and collects what it printed.

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace tovra::cli::testing {

struct ProgramRun {
  int exit_code = -1;  // -1: did not exit normally
  std::string out;
  std::string err;
};

struct ProgramEnv {
  // Variables to set (a value) or remove (nullopt) on top of this process's.
  std::map<std::string, std::optional<std::string>> changes;
  std::optional<std::filesystem::path> working_dir;
};

// `started` is told the child's process id once it runs (to signal it).
ProgramRun run_program(const std::string& program, const std::vector<std::string>& args, const ProgramEnv& env = {},
                       const std::function<void(pid_t)>& started = {});

// A run in the isolated home: its configuration and data folders, a HOME
// of its own, and its root as the working folder.
ProgramEnv isolated_env(const tovra::testing::IsolatedHome& home);

// The tovramail of this build.
ProgramRun run_tovramail(const std::vector<std::string>& args, const ProgramEnv& env = {},
                         const std::function<void(pid_t)>& started = {});

}  // namespace tovra::cli::testing
