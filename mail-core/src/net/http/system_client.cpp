/*
 * Puts this system's settings on top of the caller's builder.
 */
#include "net/http/system_client.hpp"

namespace tovra::http {

ClientBuilder http_client_builder(ClientBuilder builder) {
  builder.default_header("user-agent", std::string(kUserAgent));
  return builder;
}

// Both limits set here replace any already in base.
Result<Client> http_client(ClientBuilder base) {
  return http_client_builder(std::move(base)).timeout(kCalendarTimeout).reply_limit(kCalendarReplyLimit).build();
}

}  // namespace tovra::http
