#pragma once
// Where Microsoft Graph is and how its requests are made. Production code uses
// the defaults; the engine is handed this value by its callers only, so nothing
// read from a file or the environment can send a message anywhere else. Tests
// point it at a local HTTPS server they trust.

#include <chrono>
#include <filesystem>
#include <string>

#include "net/http/system_client.hpp"

namespace tovra {

struct GraphService {
  // Scheme, host and port, without a final slash.
  std::string origin = "https://graph.microsoft.com";
  // Certificates to trust besides the system's; empty in production.
  std::filesystem::path ca_file;
  // Limit of one whole send request.
  std::chrono::milliseconds send_timeout = http::kGraphSendTimeout;
};

// The sendMail address of the signed-in user.
std::string graph_send_mail_url(const GraphService& service);

}  // namespace tovra
