/*
 * Sends form posts to a vendor's token endpoint and turns the replies into a TokenGrant or a
 * readable error. request_tokens serves both the code exchange and refresh_sign_in, which adds the
 * refresh-specific fields and carries the old refresh token over. Relative lifetimes become
 * absolute expiry times here, so callers store a point in time.
 */
#include "oauth/token_request.hpp"

#include "common/text.hpp"
#include "net/http/client.hpp"
#include "net/http/form.hpp"
#include "net/http/status.hpp"
#include "oauth/explain.hpp"
#include "oauth/token_json.hpp"

namespace tovra {
namespace {

constexpr std::int64_t kDefaultLifetime = 3600;
constexpr std::size_t kShownBodyChars = 300;

// The message of a refused request: "error description" from a TokenError
// body, else the start of the body as it came.
std::string refusal_message(const http::Response& response) {
  // Falls back to the raw body only when it isn't a JSON object or a field has the wrong type. A
  // body with just "invalid_grant" as its error gives that word, since trim removes the joining
  // blank.
  const std::string text = response.text();
  if (auto error = read_token_error(text); error.ok()) {
    return std::string(trim(error->error + " " + error->error_description));
  }
  return std::string(utf8_prefix(text, kShownBodyChars));
}

// Finds the id in the form itself, so the error explanation can use it without another parameter;
// empty when the form has none.
std::string first_client_id(const FormPairs& pairs) {
  for (const auto& [key, value] : pairs) {
    if (key == "client_id") return value;
  }
  return {};
}

}  // namespace

// With now at 1000, a lifetime of 3599 gives 4599, and 0 or a negative one gives 4600.
std::int64_t expiry_from(std::int64_t now, std::int64_t expires_in) {
  return now + (expires_in > 0 ? expires_in : kDefaultLifetime);
}

std::string join_scopes(const std::vector<std::string>& scopes) {
  std::string out;
  for (const std::string& scope : scopes) {
    if (!out.empty()) out += ' ';
    out += scope;
  }
  return out;
}

Result<TokenGrant> request_tokens(const FormPairs& pairs, OAuthVendor vendor, std::string_view tenant,
                                  const OAuthPlatform& platform) {
  http::ClientBuilder builder;
  builder.timeout(platform.token_timeout);
  if (!platform.ca_file.empty()) builder.ca_file(platform.ca_file);
  auto client = builder.build();
  if (!client) return std::move(client).take_error();

  http::Request request;
  request.method = "POST";
  request.url = token_endpoint(vendor, tenant, platform);
  request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
  request.body = http::form_urlencoded(pairs);
  // Transport failures end here, apart from refusals, which arrive as a complete reply with an
  // error status.
  auto sent = http::whole_reply(client->send(request), "could not reach the sign-in service", "the sign-in service");
  if (!sent) return std::move(sent).take_error();
  const http::Response& response = sent.value();

  if (!response.success()) {
    const std::string detail = "sign-in failed (" + http::status_text(response.status) + "): " + refusal_message(response);
    // The refused kind sets the vendor's "no" apart from a network failure; refresh_sign_in uses
    // it for a blank token too.
    return fail(FailureKind::refused, explain_sign_in_error(vendor, first_client_id(pairs), detail));
  }
  auto body = read_token_response(response.text());
  if (!body) return fail_again(body, "unexpected sign-in response: " + body.error());
  TokenGrant grant;
  grant.access_token = std::move(body->access_token);
  grant.refresh_token = std::move(body->refresh_token);
  // The clock is read after the reply has arrived, so the time spent on the request isn't
  // subtracted.
  grant.expires_at = expiry_from(unix_now(), body->expires_in);
  grant.email = id_token_email(body->id_token);
  return grant;
}

Result<TokenGrant> refresh_sign_in(const std::string& refresh_token, const std::string& client_id,
                                   std::string_view tenant, const std::vector<std::string>& scopes,
                                   OAuthVendor vendor, const OAuthPlatform& platform) {
  if (is_blank(refresh_token)) return fail(FailureKind::refused, "this account has no saved sign-in \u2014 sign in again");
  FormPairs pairs = {{"client_id", client_id}, {"grant_type", "refresh_token"}, {"refresh_token", refresh_token}};
  // With no scope field, OAuth keeps the scopes of the original grant.
  if (!scopes.empty()) pairs.emplace_back("scope", join_scopes(scopes));
  auto grant = request_tokens(pairs, vendor, tenant, platform);
  if (!grant) return grant;
  // Vendors may omit the refresh token when the old one stays valid; a caller saving the grant
  // would otherwise overwrite it with nothing.
  if (grant->refresh_token.empty()) grant->refresh_token = refresh_token;
  return grant;
}

}  // namespace tovra
