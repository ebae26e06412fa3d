#pragma once
// What the send and receive passes are given besides the shared state: where
// the identity platforms and Microsoft Graph are, how SMTP connections trust
// their servers, and the clock. Production code uses the defaults; tests point
// the services at local servers and set the clock.

#include <cstdint>
#include <functional>

#include "net/stream/stream.hpp"
#include "graph/service.hpp"
#include "oauth/platform.hpp"

namespace tovra {

struct PassOptions {
  OAuthPlatform platform;
  GraphService graph;
  // Time-outs and trust of SMTP deliveries.
  net::StreamOptions smtp;
  // Whole Unix seconds now.
  std::function<std::int64_t()> clock;

  std::int64_t now() const;
};

// The options with their SMTP connections ending by `connections`' deadline
// too, unless they carry one of their own: a delivery made for a command
// shares the command's deadline.
PassOptions sharing_deadline(PassOptions options, const net::StreamOptions& connections);

}  // namespace tovra
