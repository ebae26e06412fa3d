/*
 * Builds the sign-in texts as raw bytes and Base64-encodes them whole.
 */
#include "engine/smtp/sasl.hpp"

#include "common/base64.hpp"

namespace tovra::smtp {

std::string sasl_plain(std::string_view user, std::string_view password) {
  std::string text;
  text += '\0';
  text += user;
  text += '\0';
  text += password;
  return base64_encode(text);
}

std::string sasl_xoauth2(std::string_view user, std::string_view access_token) {
  // The literal is split because "\x01auth" would read the "a" as another hex digit.
  return base64_encode("user=" + std::string(user) + "\x01" + "auth=Bearer " + std::string(access_token) + "\x01\x01");
}

}  // namespace tovra::smtp
