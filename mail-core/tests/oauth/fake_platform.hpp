#pragma once
// A stand-in for the identity platforms' token and authorization endpoints:
// one local HTTPS server with a test CA, answering token requests with what
// the test sets and authorization requests with a redirect the test builds.

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "oauth/platform.hpp"
#include "oauth/query.hpp"
#include "peers/https_server.hpp"
#include "support/temp_dir.hpp"

namespace tovra::testing {

inline peers::HttpReply json_reply(int status, std::string reason, std::string body) {
  return peers::HttpReply{status, std::move(reason), {{"Content-Type", "application/json"}}, std::move(body)};
}

inline std::string query_of(std::string_view target) {
  const std::size_t at = target.find('?');
  return at == std::string_view::npos ? std::string() : std::string(target.substr(at + 1));
}

class FakePlatform {
 public:
  using TokenHandler = std::function<peers::HttpReply(const peers::HttpRequest&)>;
  // Given the authorization request's query, the address to redirect to.
  using AuthorizeHandler = std::function<std::string(const std::map<std::string, std::string>& query)>;

  FakePlatform() : server_(dir_.path(), [this](const peers::HttpRequest& r) { return route(r); }) {}

  void on_token(TokenHandler handler) {
    std::lock_guard lock(mutex_);
    token_ = std::move(handler);
  }
  void on_authorize(AuthorizeHandler handler) {
    std::lock_guard lock(mutex_);
    authorize_ = std::move(handler);
  }
  // A token reply for every token request.
  void reply_tokens(int status, std::string reason, std::string body) {
    on_token([=](const peers::HttpRequest&) { return json_reply(status, reason, body); });
  }

  OAuthPlatform platform(std::chrono::milliseconds token_timeout = std::chrono::seconds(10)) const {
    OAuthPlatform p;
    p.google_accounts = p.google_token = p.microsoft_login = server_.base_url();
    p.ca_file = server_.ca_file();
    p.token_timeout = token_timeout;
    return p;
  }
  const std::filesystem::path& ca_file() const { return server_.ca_file(); }
  std::string base_url() const { return server_.base_url(); }

  std::vector<peers::HttpRequest> requests() const { return server_.requests(); }
  std::vector<peers::HttpRequest> token_requests() const {
    std::vector<peers::HttpRequest> out;
    for (auto& r : server_.requests()) {
      if (r.method == "POST") out.push_back(r);
    }
    return out;
  }

 private:
  peers::HttpReply route(const peers::HttpRequest& request) {
    std::unique_lock lock(mutex_);
    if (request.method == "POST") {
      TokenHandler handler = token_;
      lock.unlock();
      if (handler) return handler(request);
      return json_reply(500, "Internal Server Error", "no token reply set");
    }
    AuthorizeHandler handler = authorize_;
    lock.unlock();
    if (!handler) return json_reply(404, "Not Found", "{}");
    peers::HttpReply redirect{302, "Found", {{"Location", handler(parse_query(query_of(request.target)))}}, ""};
    return redirect;
  }

  TempDir dir_;
  std::mutex mutex_;
  TokenHandler token_;
  AuthorizeHandler authorize_;
  peers::HttpsServer server_;  // last: it stops before the handlers go
};

}  // namespace tovra::testing
