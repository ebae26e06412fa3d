/*
 * Sends one raw message through Graph in a single POST. The size is checked before anything is
 * encoded or a client is built, and each failure comes back as an error with its own text.
 */
#include "graph/send.hpp"

#include <cstdio>

#include "message/outgoing.hpp"
#include "net/http/client.hpp"
#include "net/http/system_client.hpp"
#include "common/base64.hpp"

namespace tovra {
namespace {

std::string size_in_mib(std::size_t bytes) {
  char text[64];
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(bytes) / 1048576.0);
  return text;
}

}  // namespace

// Stripping removes bytes only when there is a field to remove, so a change in size is the answer.
bool has_bcc_header(std::string_view raw) { return strip_bcc_header(raw).size() != raw.size(); }

Status send_via_graph(std::string_view access_token, std::string_view raw, const GraphService& service) {
  // The limit applies to the raw bytes, before the Bcc fields go and before Base64 adds a third:
  // 3145728 bytes pass and become 4194304 characters.
  if (raw.size() > kGraphSendLimit) {
    return fail("this message is " + size_in_mib(raw.size()) + " MB, over what Graph accepts in one request");
  }
  const std::string body = base64_encode(strip_bcc_header(raw));

  http::ClientBuilder builder;
  builder.timeout(service.send_timeout);
  if (!service.ca_file.empty()) builder.ca_file(service.ca_file);
  Result<http::Client> client = http::http_client_builder(std::move(builder)).build();
  if (!client) return std::move(client).take_error();

  http::Request request;
  request.method = "POST";
  request.url = graph_send_mail_url(service);
  request.headers.push_back({"Authorization", "Bearer " + std::string(access_token)});
  request.headers.push_back({"Content-Type", "text/plain"});
  request.body = body;
  Result<http::Response> response =
      http::whole_reply(client->send(request), "could not reach Microsoft 365 to send", "Microsoft 365");
  if (!response) return std::move(response).take_error();
  if (response->success()) return {};
  // A token refused (401) or a permission missing (403) is for the user to grant.
  const bool refused = response->status == 401 || response->status == 403;
  return fail(refused ? FailureKind::refused : FailureKind::other, explain_graph_error(response->status, response->text()));
}

}  // namespace tovra
