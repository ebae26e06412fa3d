/*
 * Serves HTTP on loopback, inside TLS unless plain mode is chosen, from one background thread that
 * handles connections one after another. The constructor prepares the certificate and the
 * listening socket before it starts that thread, which then accepts, reads one request, records
 * it, calls the test's handler and writes the reply. Each connection carries a single request and
 * is then closed. The list of recorded requests is shared with the test's threads under a mutex,
 * and the handler runs on the server's thread, so state it shares with the test needs its own
 * protection.
 */
#include "peers/https_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <charconv>
#include <fstream>
#include <stdexcept>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include "peers/process.hpp"

namespace tovra::peers {
namespace {

namespace fs = std::filesystem;

// Folds ASCII letters without using the locale: 'A' (65) plus 32 gives 'a' (97). Other bytes stay
// as they are, which is enough for comparing header names.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return out;
}

// Runs openssl with argv; its output goes to log.
void run(const std::vector<std::string>& argv, const fs::path& log) {
  // The output is appended before the status is checked, so the log named in the exception already
  // holds the failing command's messages. argv needs at least two entries, because the message
  // quotes the first two.
  std::string output;
  const int status = run_program(argv, &output);
  std::ofstream(log, std::ios::app) << output;
  if (status != 0) throw std::runtime_error(argv[0] + " " + argv[1] + " failed; see " + log.string());
}

// One accepted connection, plain or TLS.
class Connection {
 public:
  // Takes ownership of both handles; ssl is null for plain HTTP. The destructor sends the TLS
  // close notice while the descriptor is still open, then closes it, since SSL_set_fd leaves
  // closing to the caller.
  Connection(int fd, SSL* ssl) : fd_(fd), ssl_(ssl) {}
  ~Connection() {
    if (ssl_) {
      SSL_shutdown(ssl_);
      SSL_free(ssl_);
    }
    close(fd_);
  }
  long read_some(char* buffer, std::size_t size) {
    if (ssl_) return SSL_read(ssl_, buffer, static_cast<int>(size));
    return ::read(fd_, buffer, size);
  }
  bool write_all(std::string_view bytes) {
    while (!bytes.empty()) {
      long n = ssl_ ? SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size()))
                    : ::write(fd_, bytes.data(), bytes.size());
      // Zero or a negative count ends the write for either transport. A short write is not an
      // error: the bytes sent are dropped from the view and the loop goes on with the rest.
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

 private:
  int fd_;
  SSL* ssl_;
};

constexpr std::size_t kMaxRequest = 16 * 1024 * 1024;

// Reads one request: first up to the blank line that ends the head, then as many body bytes as
// Content-Length declares. Gives nullopt when the peer closes or times out too early, the request
// line is malformed or a size limit is passed; handle() then closes without a reply.
std::optional<HttpRequest> read_request(Connection& connection) {
  std::string data;
  char buffer[16384];
  std::size_t head_end = std::string::npos;
  while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
    long n = connection.read_some(buffer, sizeof buffer);
    if (n <= 0 || data.size() > kMaxRequest) return std::nullopt;
    data.append(buffer, static_cast<std::size_t>(n));
  }
  HttpRequest request;
  std::string_view head(data.data(), head_end);
  std::size_t line_end = head.find("\r\n");
  std::string_view first = head.substr(0, line_end);
  // The target lies between the first and the last space. For "GET /a?b=1 HTTP/1.1" these are at 3
  // and 10, so the target is the 6 characters from 4. A single space makes both positions equal
  // and the line is rejected.
  std::size_t sp1 = first.find(' '), sp2 = first.rfind(' ');
  if (sp1 == std::string_view::npos || sp2 == sp1) return std::nullopt;
  request.method = std::string(first.substr(0, sp1));
  request.target = std::string(first.substr(sp1 + 1, sp2 - sp1 - 1));
  std::size_t content_length = 0;
  // head stops before the blank line, so the last header has no line end after it; find then gives
  // npos and the loop finishes. A request without headers skips the loop altogether. Lines without
  // a colon are ignored.
  while (line_end != std::string_view::npos) {
    std::size_t start = line_end + 2;
    line_end = head.find("\r\n", start);
    std::string_view line = head.substr(start, line_end == std::string_view::npos ? head.npos : line_end - start);
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    request.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    if (lower(line.substr(0, colon)) == "content-length") {
      // A value that is no number, or too large for the type, leaves content_length as it was, so
      // it stays 0 if no earlier header set it.
      std::from_chars(value.data(), value.data() + value.size(), content_length);
    }
  }
  if (content_length > kMaxRequest) return std::nullopt;
  // The reads for the head may already have brought in part of the body, so that part is taken
  // over first. The resize below cuts off bytes beyond the declared length, and without
  // Content-Length the body ends up empty.
  request.body = data.substr(head_end + 4);
  while (request.body.size() < content_length) {
    long n = connection.read_some(buffer, sizeof buffer);
    if (n <= 0) return std::nullopt;
    request.body.append(buffer, static_cast<std::size_t>(n));
  }
  request.body.resize(content_length);
  return request;
}

// Content-Length and Connection are added here, so a handler that sets them too would send them
// twice.
std::string render(const HttpReply& reply) {
  std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " + reply.reason + "\r\n";
  for (const auto& [name, value] : reply.headers) out += name + ": " + value + "\r\n";
  out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
  out += "Connection: close\r\n\r\n";
  out += reply.body;
  return out;
}

}  // namespace

TestCertificate make_test_certificate(const fs::path& dir) {
  fs::create_directories(dir);
  const fs::path log = dir / "openssl.log";
  TestCertificate files{dir / "ca.pem", dir / "cert.pem", dir / "key.pem"};
  const std::string ca_key = (dir / "ca.key").string(), csr = (dir / "server.csr").string();
  const fs::path extensions = dir / "server.ext";
  // The test's URL uses the address, not a name, so the certificate needs the IP entry for a
  // client's host check to succeed. The extensions come from a file because "openssl x509 -req"
  // does not take them over from the signing request by default.
  std::ofstream(extensions) << "subjectAltName=DNS:localhost,IP:127.0.0.1\n"
                               "basicConstraints=CA:FALSE\n"
                               "keyUsage=critical,digitalSignature\n"
                               "extendedKeyUsage=serverAuth\n";
  // The order matters: the CA key and certificate come first, then the server's key and signing
  // request, and the last command signs that request with the CA.
  run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
       ca_key, "-out", files.ca_file.string(), "-days", "2", "-subj", "/CN=Tovra Test CA", "-addext",
       "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"},
      log);
  run({"openssl", "req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
       files.key_file.string(), "-out", csr, "-subj", "/CN=localhost"},
      log);
  run({"openssl", "x509", "-req", "-in", csr, "-CA", files.ca_file.string(), "-CAkey", ca_key, "-CAcreateserial",
       "-out", files.cert_file.string(), "-days", "2", "-extfile", extensions.string()},
      log);
  return files;
}

std::optional<std::string> HttpRequest::header(std::string_view name) const {
  const std::string wanted = lower(name);
  for (const auto& [key, value] : headers) {
    if (lower(key) == wanted) return value;
  }
  return std::nullopt;
}

HttpsServer::HttpsServer(const fs::path& dir, Handler handler, Mode mode)
    : handler_(std::move(handler)), mode_(mode) {
  // A client that hangs up early must not kill the test program.
  std::signal(SIGPIPE, SIG_IGN);
  if (mode_ == Mode::tls) {
    certificate_ = make_test_certificate(dir);
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    if (!context || SSL_CTX_use_certificate_chain_file(context, certificate_.cert_file.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(context, certificate_.key_file.c_str(), SSL_FILETYPE_PEM) != 1) {
      if (context) SSL_CTX_free(context);
      throw std::runtime_error("could not set up the test server's TLS");
    }
    tls_context_ = context;
  }
  listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (listen_fd_ < 0 || bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listen_fd_, 16) != 0 || getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    // The destructor does not run when a constructor throws, so the socket and the TLS context are
    // released by hand.
    if (listen_fd_ >= 0) close(listen_fd_);
    if (tls_context_) SSL_CTX_free(static_cast<SSL_CTX*>(tls_context_));
    throw std::runtime_error("could not listen on 127.0.0.1");
  }
  port_ = ntohs(address.sin_port);
  // Started last, because serve() uses the listening socket, the TLS context and the handler at
  // once.
  thread_ = std::thread([this] { serve(); });
}

HttpsServer::~HttpsServer() {
  // The flag is set before the accept is woken, so the loop sees it. The descriptor is closed
  // after the join, otherwise its number could be reused while the thread still accepts on it.
  stopping_ = true;
  shutdown(listen_fd_, SHUT_RDWR);  // wakes the blocked accept
  if (thread_.joinable()) thread_.join();
  close(listen_fd_);
  if (tls_context_) SSL_CTX_free(static_cast<SSL_CTX*>(tls_context_));
}

std::string HttpsServer::base_url() const {
  return std::string(mode_ == Mode::tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

std::vector<HttpRequest> HttpsServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void HttpsServer::serve() {
  while (!stopping_) {
    int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      // These errors concern one call or one client, so the loop carries on. Others end the
      // thread, including the one that follows the destructor's shutdown.
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    handle(fd);
  }
}

void HttpsServer::handle(int fd) {
  timeval limit{10, 0};  // a client that stalls cannot hold the server
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  SSL* ssl = nullptr;
  if (tls_context_) {
    ssl = SSL_new(static_cast<SSL_CTX*>(tls_context_));
    SSL_set_fd(ssl, fd);
    // No Connection owns the handles yet, so a failed handshake frees them here. Clearing the
    // error queue keeps this failure from being reported by a later OpenSSL call on the thread.
    if (SSL_accept(ssl) != 1) {
      ERR_clear_error();
      SSL_free(ssl);
      close(fd);
      return;
    }
  }
  Connection connection(fd, ssl);
  std::optional<HttpRequest> request = read_request(connection);
  if (!request) return;
  {
    // Recorded before the reply is sent, so a client that has its answer finds the request in
    // requests(). The lock ends before the handler runs, which lets a handler call requests()
    // without a deadlock.
    std::lock_guard lock(mutex_);
    requests_.push_back(*request);
  }
  connection.write_all(render(handler_(*request)));
}

}  // namespace tovra::peers
