/*
 * Splits a URL into scheme, host and a user-info flag with libcurl's URL parser, and decides from
 * the first two whether credentials may go there. Both forms of the credential check end in one
 * rule: https to any host, any other scheme only to a loopback host.
 */
#include "net/http/address.hpp"

#include <charconv>
#include <memory>

#include "common/text.hpp"
#include "net/http/curl_library.hpp"

namespace tovra::http {
namespace {

// Both deleters carry the library's function table, since what libcurl allocated must be released
// through libcurl; the table has to outlive the handle.
struct UrlDeleter {
  const CurlLibrary* curl;
  void operator()(CURLU* url) const { curl->url_cleanup(url); }
};
struct PartDeleter {
  const CurlLibrary* curl;
  void operator()(char* part) const { curl->free(part); }
};

// The part is copied out and libcurl's buffer freed on return. A part the URL lacks and a failed
// read both give an empty string.
std::string get_part(const CurlLibrary& curl, CURLU* url, CURLUPart which) {
  char* raw = nullptr;
  if (curl.url_get(url, which, &raw, 0) != CURLUE_OK || raw == nullptr) return {};
  std::unique_ptr<char, PartDeleter> part(raw, PartDeleter{&curl});
  return std::string(part.get());
}

bool is_ipv4_loopback(std::string_view host) {
  // Four decimal octets, the first 127.
  int octets[4];
  for (int i = 0; i < 4; ++i) {
    if (i > 0) {
      if (host.empty() || host.front() != '.') return false;
      host.remove_prefix(1);
    }
    auto [end, ec] = std::from_chars(host.data(), host.data() + host.size(), octets[i]);
    // from_chars accepts a minus sign, hence the test below 0; a number too large for int is
    // refused through ec.
    if (ec != std::errc{} || end == host.data() || octets[i] < 0 || octets[i] > 255) return false;
    host.remove_prefix(static_cast<std::size_t>(end - host.data()));
  }
  // Text left after the fourth octet refuses the host, so 127.0.0.1.example.com is not loopback;
  // 127.1 already failed in the loop, at its missing second dot.
  return host.empty() && octets[0] == 127;
}

}  // namespace

Result<Address> parse_address(std::string_view url) {
  auto loaded = curl_library();
  if (!loaded) return std::move(loaded).take_error();
  const CurlLibrary& curl = **loaded;
  std::unique_ptr<CURLU, UrlDeleter> handle(curl.url(), UrlDeleter{&curl});
  if (!handle) return fail("could not start the URL parser");
  const std::string text(url);
  // The flag lets libcurl parse schemes it does not support, so that those reach the scheme check
  // below and its clearer message.
  if (curl.url_set(handle.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return fail("not a usable address");
  }
  Address address;
  address.scheme = ascii_lower(get_part(curl, handle.get(), CURLUPART_SCHEME));
  if (address.scheme != "http" && address.scheme != "https") {
    return fail("not a usable address: only http:// and https:// addresses can be fetched");
  }
  address.host = get_part(curl, handle.get(), CURLUPART_HOST);
  if (address.host.empty()) return fail("not a usable address: it names no server");
  address.has_userinfo =
      !get_part(curl, handle.get(), CURLUPART_USER).empty() || !get_part(curl, handle.get(), CURLUPART_PASSWORD).empty();
  return address;
}

bool is_loopback_host(std::string_view host) {
  const std::string lower = ascii_lower(host);
  // libcurl gives an IPv6 host in its brackets; the bare form serves callers that pass a host from
  // elsewhere.
  return lower == "localhost" || lower == "[::1]" || lower == "::1" || is_ipv4_loopback(lower);
}

Status check_credential_target(const Address& address) {
  if (address.scheme == "https" || is_loopback_host(address.host)) return {};
  return fail("refusing to send credentials unencrypted to " + address.host +
              " — use an https:// address");
}

Status check_credential_target(std::string_view url) {
  auto address = parse_address(url);
  if (!address) return std::move(address).take_error();
  return check_credential_target(address.value());
}

}  // namespace tovra::http
