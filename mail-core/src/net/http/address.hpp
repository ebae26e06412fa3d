#pragma once
// Checks on a request's address before anything is sent: only http and https
// are spoken, and credentials travel only encrypted or to this computer.

#include <string>
#include <string_view>

#include "common/result.hpp"

namespace tovra::http {

struct Address {
  std::string scheme;  // "http" or "https"
  std::string host;    // as the URL parser gives it; IPv6 in brackets
  bool has_userinfo = false;
};

// Parses an absolute http:// or https:// URL. No scheme is guessed.
Result<Address> parse_address(std::string_view url);

// localhost, 127.0.0.0/8 and ::1.
bool is_loopback_host(std::string_view host);

// Credentials (a password, a bearer token, a user name and password in the
// URL) may go to https:// addresses and to loopback addresses only.
Status check_credential_target(const Address& address);
Status check_credential_target(std::string_view url);

}  // namespace tovra::http
