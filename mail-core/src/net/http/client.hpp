#pragma once
// A small HTTP client over libcurl. A Client is only its settings (time limit,
// default headers, trusted certificates); every send is one fresh transfer, so
// nothing is shared between calls or threads. TLS certificates and host names
// are always verified.

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "net/http/message.hpp"

namespace tovra::http {

class Client;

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

  Result<Client> build() const;

 private:
  std::chrono::milliseconds timeout_{0};
  std::vector<Header> default_headers_;
  std::filesystem::path ca_file_;
};

class Client {
 public:
  // Sends one request and reads the whole reply. Any reply is a value, whatever
  // its status; the error is a failure to talk to the server at all (bad
  // address, connection, TLS, time limit) or a request that may not be sent.
  Result<Response> send(const Request& request) const;

  std::chrono::milliseconds timeout() const { return timeout_; }
  const std::vector<Header>& default_headers() const { return default_headers_; }

 private:
  friend class ClientBuilder;
  Client() = default;

  std::chrono::milliseconds timeout_{0};
  std::vector<Header> default_headers_;
  std::filesystem::path ca_file_;
};

}  // namespace tovra::http
