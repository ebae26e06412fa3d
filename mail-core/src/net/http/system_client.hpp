#pragma once
// The clients this system builds for its own requests: the user agent it
// names itself with and the time limit of each kind of request. A new client
// is built for every use.

#include <chrono>
#include <cstddef>
#include <string_view>

#include "common/result.hpp"
#include "net/http/client.hpp"

namespace tovra::http {

inline constexpr std::string_view kUserAgent = "TovraEmail/0.1";

// Time limits of whole requests, by the work they serve. Token requests are
// built from a plain ClientBuilder and send no user agent.
inline constexpr std::chrono::seconds kTokenRequestTimeout{30};
inline constexpr std::chrono::seconds kCalendarTimeout{45};
inline constexpr std::chrono::seconds kGraphSendTimeout{120};
// A calendar's whole feed or one page of its events; far above any real one,
// far below what would strain memory.
inline constexpr std::size_t kCalendarReplyLimit = std::size_t{64} << 20;

// Adds the system's user agent to builder.
ClientBuilder http_client_builder(ClientBuilder builder);

// The client for calendar work: the user agent, 45 seconds and 64 MB per request.
// `base` is where a caller adds trust in a private certificate authority (tests);
// everyone else passes nothing.
Result<Client> http_client(ClientBuilder base = ClientBuilder());

}  // namespace tovra::http
