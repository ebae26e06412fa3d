/*
 * Starts a program with posix_spawn, catches its standard output and error through two pipes, and
 * returns both texts with the exit code. The child's environment is this process's own with the
 * requested changes merged in. Arguments and environment are passed as pointer arrays that borrow
 * from string vectors, which therefore live until the spawn has returned. The parent reads both
 * pipes to their end and only then waits for the child, so a run lasts until the last holder of a
 * write end closes it.
 */
#include "run_program.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

extern char** environ;

namespace tovra::cli::testing {
namespace {

// Going through a map makes a changed variable replace the inherited one instead of standing
// beside it. Only the first equals sign splits an entry: "A=b=c" gives the name A and the value
// "b=c".
std::vector<std::string> child_environment(const ProgramEnv& env) {
  std::map<std::string, std::string> vars;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string text(*entry);
    auto equals = text.find('=');
    if (equals != std::string::npos) vars[text.substr(0, equals)] = text.substr(equals + 1);
  }
  for (const auto& [name, value] : env.changes) {
    if (value) vars[name] = *value;
    else vars.erase(name);
  }
  std::vector<std::string> out;
  for (const auto& [name, value] : vars) out.push_back(name + "=" + value);
  return out;
}

// The result points into `texts`, which must outlive it and stay unchanged. The closing null marks
// the end of the array, as argv and envp require.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (auto& text : texts) out.push_back(text.data());
  out.push_back(nullptr);
  return out;
}

// Reads both pipes until both are closed, so neither can fill up and stall
// the child.
void drain(int out_fd, int err_fd, std::string& out, std::string& err) {
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* sinks[2] = {&out, &err};
  int open = 2;
  while (open > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("poll failed");
    }
    for (int i = 0; i < 2; ++i) {
      // A hang-up sets revents even without POLLIN; the read below then returns 0 and retires that
      // pipe.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(fds[i].fd);
        // poll skips negative descriptors, so the other pipe keeps its slot and its sink.
        fds[i].fd = -1;
        --open;
      }
    }
  }
}

}  // namespace

ProgramRun run_program(const std::string& program, const std::vector<std::string>& args, const ProgramEnv& env,
                       const std::function<void(pid_t)>& started) {
  int out_pipe[2], err_pipe[2];
  // O_CLOEXEC closes the pipes' own descriptors in the child; the copies made by dup2 do not carry
  // the flag and survive as 1 and 2.
  if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // A child that reads standard input meets end of file at once instead of waiting for a terminal.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  if (env.working_dir) posix_spawn_file_actions_addchdir_np(&actions, env.working_dir->c_str());

  std::vector<std::string> argv_texts{program};
  argv_texts.insert(argv_texts.end(), args.begin(), args.end());
  auto argv = pointers(argv_texts);
  auto env_texts = child_environment(env);
  auto envp = pointers(env_texts);

  pid_t pid = 0;
  // posix_spawn returns the error number itself, which is why strerror gets `spawned` and not
  // errno.
  int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The write ends must be closed here before draining: while the parent holds one, read never
  // reports end of file and drain never returns.
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (spawned != 0) {
    close(out_pipe[0]);
    close(err_pipe[0]);
    throw std::runtime_error("could not start " + program + ": " + std::strerror(spawned));
  }

  if (started) started(pid);
  ProgramRun run;
  drain(out_pipe[0], err_pipe[0], run.out, run.err);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child ended by a signal has no exit status, so exit_code keeps its initial -1.
  if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
  return run;
}

ProgramRun run_tovramail(const std::vector<std::string>& args, const ProgramEnv& env,
                         const std::function<void(pid_t)>& started) {
  return run_program(TOVRAMAIL_PATH, args, env, started);
}

ProgramEnv isolated_env(const tovra::testing::IsolatedHome& home) {
  ProgramEnv env;
  env.changes["TOVRAMAIL_CONFIG_DIR"] = home.config_dir().string();
  env.changes["XDG_DATA_HOME"] = home.data_dir().string();
  env.changes["HOME"] = (home.root() / "home").string();
  env.working_dir = home.root();
  return env;
}

}  // namespace tovra::cli::testing
