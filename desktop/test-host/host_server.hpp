#pragma once
// The test host's HTTP side, on libsoup: POST /invoke through the real
// dispatcher, GET /events as a server-sent stream of the shell's events,
// GET /opened with the addresses the opener was asked to open, POST /menu
// as a click on an item of the application menu, and
// the front end's files when there is a folder of them. Loopback only.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "dispatcher.hpp"
#include "testing/fake_shell.hpp"

namespace tovra::desktop::host {

struct HostOptions {
  std::filesystem::path config_dir;
  std::uint16_t port = 0;  // 0: a free port
  std::optional<std::filesystem::path> dist_dir;  // served only when it is a folder
  // Sent with every file, so pages run under the policy the program serves.
  std::optional<std::string> content_policy;
  // Where the identity platforms are (one origin for all of them), so a test's
  // own token server answers the browser sign-in.
  std::optional<std::string> oauth_origin;
  // Connect, read and write time-out of the account test's connections, so a
  // test meets a silent server's failure in seconds.
  std::optional<std::chrono::milliseconds> io_timeout;
};

// Reads "--config-dir DIR [--port N] [--dist DIR] [--content-policy POLICY]
// [--oauth-origin URL] [--io-timeout-ms N]";
// the error is one sentence.
Result<HostOptions> parse_host_arguments(int argc, char** argv);

// The content type of a front-end file, by its extension.
std::string content_type_for(const std::filesystem::path& path);

// Runs the host until the process is stopped; the process status.
int run_host(const HostOptions& options);

}  // namespace tovra::desktop::host
