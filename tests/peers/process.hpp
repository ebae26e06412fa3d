#pragma once
// Running helper programs for the test servers: no shell, arguments as given.

#include <filesystem>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tovra::peers {

// Runs a program to its end; its output (both streams) goes to `output` when
// given. Returns the exit status (-1 when it could not start or was killed).
int run_program(const std::vector<std::string>& argv, std::string* output = nullptr);

// Writes text to path, replacing what was there. Throws when it cannot.
void write_text(const std::filesystem::path& path, const std::string& text);

// Starts a program in the background with both streams written to log_file.
// Throws when it cannot start.
pid_t start_program(const std::vector<std::string>& argv, const std::filesystem::path& log_file);

// Sends SIGTERM and waits for the process to end.
void stop_program(pid_t pid);

// A process started in the background is stopped when this one exits (by
// std::exit too, which runs no destructors), unless its owner has stopped
// it and waited for it before: start_program and stop_program say so
// themselves; other starters call these.
void stop_at_exit(pid_t pid);
void forget_at_exit(pid_t pid);

// Waits until ready() holds for a program started with start_program, up to
// half a minute (a loaded machine starts a server slowly). When the program
// ends first, or time runs out (then it is stopped), pid becomes -1 and the
// error names the program and carries what log() returns.
void wait_until_ready(pid_t& pid, const std::string& name, const std::function<bool()>& ready,
                      const std::function<std::string()>& log);

// A listening TCP socket on 127.0.0.1 and a free port; its port goes to
// *port. Throws when it cannot listen.
int listen_on_loopback(int backlog, unsigned short* port);

// A TCP port on 127.0.0.1 that nothing listened on a moment ago.
unsigned short free_port();

// Starts a server on ports picked free, picking again when it does not come
// up, three times at most: a port free when picked can be taken by another
// test's server before this one listens on it. pick_ports chooses the ports
// and writes them into the server's configuration; start throws when the
// server does not come up. The last attempt's error is thrown.
void start_on_free_ports(const std::function<void()>& pick_ports, const std::function<void()>& start);

// Tries to connect to 127.0.0.1:port; true when something accepts.
bool port_accepts(unsigned short port);

// A connection to 127.0.0.1:port whose reads give up after read_timeout
// seconds, as a client in a test uses it; -1 when nothing accepts.
int connect_to_loopback(unsigned short port, int read_timeout_seconds);

// Waits, up to ten seconds, until the server on port has closed every
// connection this process holds to it: a server told to drop its clients
// does so a moment after the command returns.
void wait_until_server_hangs_up(unsigned short port);

}  // namespace tovra::peers
