#pragma once
// A small HTTP client over libcurl. A Client is only its settings (time limit,
// default headers, trusted certificates); every send is one fresh transfer, so
// nothing is shared between calls or threads. TLS certificates and host names
// are always verified.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "net/http/message.hpp"

namespace tovra::http {

class Client;

inline constexpr std::size_t kDefaultReplyLimit = std::size_t{1} << 20;  // 1 MiB

class ClientBuilder {
 public:
  // Limit for each whole request: connecting, sending and reading the reply.
  // Zero means no limit.
  ClientBuilder& timeout(std::chrono::milliseconds total);
  // A header sent with every request unless the request sets the same name.
  ClientBuilder& default_header(std::string name, std::string value);
  // Certificates (PEM) to trust as certificate authorities, for servers with a
  // private CA such as the ones tests start. Without it the system's store is
  // trusted, with SSL_CERT_FILE and SSL_CERT_DIR read as OpenSSL reads them.
  ClientBuilder& ca_file(std::filesystem::path path);
  // The most a reply may hold, headers and body together; a reply that passes
  // it is stopped there (Response::over_limit). Small answers (tokens, a sent
  // message's receipt) fit the default.
  ClientBuilder& reply_limit(std::size_t bytes);

  Result<Client> build() const;

 private:
  std::chrono::milliseconds timeout_{0};
  std::vector<Header> default_headers_;
  std::filesystem::path ca_file_;
  std::size_t reply_limit_ = kDefaultReplyLimit;
};

class Client {
 public:
  // Sends one request and reads the whole reply. Any reply is a value, whatever
  // its status; the error is a failure to talk to the server at all (bad
  // address, connection, TLS, time limit) or a request that may not be sent.
  Result<Response> send(const Request& request) const;

  std::chrono::milliseconds timeout() const { return timeout_; }
  std::size_t reply_limit() const { return reply_limit_; }
  const std::vector<Header>& default_headers() const { return default_headers_; }

 private:
  friend class ClientBuilder;
  Client() = default;

  std::chrono::milliseconds timeout_{0};
  std::vector<Header> default_headers_;
  std::filesystem::path ca_file_;
  std::size_t reply_limit_ = kDefaultReplyLimit;
};

// The reply of a send, or the sentence for its failure: "{failed}: {the
// client's text}" when the exchange failed, and "{source} sent more than N MB"
// when the reply passed its limit (the server was reached, so it is no
// failure to reach it).
Result<Response> whole_reply(Result<Response> sent, std::string_view failed, std::string_view source);

}  // namespace tovra::http
