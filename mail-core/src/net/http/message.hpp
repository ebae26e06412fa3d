#pragma once
// What one HTTP exchange carries: the request a caller builds and the reply
// it gets back.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovra::http {

struct Header {
  std::string name;
  std::string value;

  bool operator==(const Header&) const = default;
};

struct BasicAuth {
  std::string user;
  std::string password;
};

struct Request {
  std::string method = "GET";
  std::string url;
  std::vector<Header> headers;  // replace the client's default headers of the same name
  std::string body;
  // Credentials. A request carrying them is only sent over https:// or to a
  // loopback address, and is never redirected to plain http.
  std::optional<BasicAuth> basic_auth;
  std::optional<std::string> bearer_token;

  bool carries_credentials() const;
};

struct Response {
  int status = 0;
  std::vector<Header> headers;  // of the final reply, after any redirects
  std::string body;             // the bytes as received
  // The size limit the reply passed, when it did: the transfer stopped there
  // and the body is left empty. Zero for a whole reply.
  std::size_t over_limit = 0;

  // The first header of that name (case-insensitive), or nothing.
  std::optional<std::string> header(std::string_view name) const;
  // The body as UTF-8 text; malformed sequences become U+FFFD.
  std::string text() const;
  bool success() const { return status >= 200 && status <= 299; }
};

}  // namespace tovra::http
