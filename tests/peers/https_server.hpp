#pragma once
// A small HTTP(S) server for tests: it listens on 127.0.0.1 on a free port,
// answers every request with what the test's handler says, and records the
// requests it saw. TLS uses a certificate for localhost and 127.0.0.1 issued
// by a test certificate authority made with the openssl command, trusted by
// the client under test only (its CA file).

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace tovra::peers {

struct TestCertificate {
  std::filesystem::path ca_file;    // the test CA's certificate (PEM): trust this
  std::filesystem::path cert_file;  // the server's certificate (PEM)
  std::filesystem::path key_file;   // the server's private key (PEM)
};

// Creates a test CA and a server certificate signed by it in dir. Throws
// std::runtime_error when openssl fails.
TestCertificate make_test_certificate(const std::filesystem::path& dir);

struct HttpRequest {
  std::string method;
  std::string target;  // path and query as sent
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The first header of that name (case-insensitive).
  std::optional<std::string> header(std::string_view name) const;
};

struct HttpReply {
  int status = 200;
  std::string reason = "OK";
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

class HttpsServer {
 public:
  using Handler = std::function<HttpReply(const HttpRequest&)>;

  enum class Mode { tls, plain };

  // Starts serving at once; dir holds the certificate files. Throws
  // std::runtime_error when the server cannot start.
  HttpsServer(const std::filesystem::path& dir, Handler handler, Mode mode = Mode::tls);
  ~HttpsServer();
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;

  std::uint16_t port() const { return port_; }
  // "https://127.0.0.1:<port>" (or http:// in plain mode), without a final slash.
  std::string base_url() const;
  // The CA file a client must trust (empty in plain mode).
  const std::filesystem::path& ca_file() const { return certificate_.ca_file; }
  std::vector<HttpRequest> requests() const;

 private:
  void serve();
  void handle(int fd);

  Handler handler_;
  Mode mode_;
  TestCertificate certificate_;
  void* tls_context_ = nullptr;  // SSL_CTX*, kept out of this header
  int listen_fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::vector<HttpRequest> requests_;
  std::thread thread_;
};

}  // namespace tovra::peers
