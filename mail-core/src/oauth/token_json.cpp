/*
 * Turns token-endpoint JSON into plain structs and reads an address out of an ID token. Both
 * readers go through parse_object, which insists on a JSON object, and text_field, which checks
 * presence and type; the first problem ends the reading with an error. id_token_email works
 * differently: whatever goes wrong there gives no address rather than an error, so a sign-in
 * doesn't fail over it.
 */
#include "oauth/token_json.hpp"

#include <limits>

#include "common/json.hpp"
#include "common/base64.hpp"

namespace tovra {
namespace {

// A value's kind for an error text; a text's content is never shown.
std::string kind_of(const json::Value& value) {
  return value.is_string() ? std::string("a string") : json::describe_type(value);
}

// The JSON parser's own words end with an excerpt of the input ("last read:
// ..."), which could be part of a token; only the problem and its place stay.
std::string without_excerpt(std::string message) {
  // A message without this marker passes through unchanged.
  if (auto at = message.find("; last read:"); at != std::string::npos) message.erase(at);
  return message;
}

Result<json::Value> parse_object(std::string_view body, std::string_view record) {
  auto parsed = json::parse_strict(body);
  if (!parsed) return fail_again(parsed, without_excerpt(parsed.error()));
  if (!parsed->is_object()) {
    return fail("invalid type: " + kind_of(*parsed) + ", expected " + std::string(record));
  }
  return std::move(parsed).value();
}

// An absent optional field becomes an empty text, so callers can't tell absent from empty. A field
// that is present with another type, null included, is an error even when it is optional.
Result<std::string> text_field(const json::Value& object, const std::string& key, bool required) {
  auto found = object.find(key);
  if (found == object.end()) {
    if (required) return fail("missing field `" + key + "`");
    return std::string();
  }
  if (!found->is_string()) return fail("invalid type: " + kind_of(*found) + ", expected a string at " + key);
  return found->get<std::string>();
}

}  // namespace

Result<TokenResponse> read_token_response(std::string_view body) {
  auto object = parse_object(body, "struct TokenResponse");
  if (!object) return std::move(object).take_error();
  TokenResponse response;
  auto access = text_field(*object, "access_token", true);
  if (!access) return std::move(access).take_error();
  response.access_token = std::move(access).value();
  auto refresh = text_field(*object, "refresh_token", false);
  if (!refresh) return std::move(refresh).take_error();
  response.refresh_token = std::move(refresh).value();
  auto id = text_field(*object, "id_token", false);
  if (!id) return std::move(id).take_error();
  response.id_token = std::move(id).value();
  // When the field is absent, expires_in stays 0, which expiry_from later turns into the default
  // lifetime.
  if (auto expires = object->find("expires_in"); expires != object->end()) {
    // A fraction such as 3599.5 or a quoted "3599" is rejected, not converted.
    if (!expires->is_number_integer()) {
      return fail("invalid type: " + kind_of(*expires) + ", expected a signed 64-bit integer at expires_in");
    }
    // The parser holds large positive integers as unsigned. 9223372036854775808, one above the
    // signed maximum, would turn negative in the conversion below.
    if (expires->is_number_unsigned() &&
        expires->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return fail("invalid value: integer `" + expires->dump() + "`, expected a signed 64-bit integer at expires_in");
    }
    response.expires_in = expires->get<std::int64_t>();
  }
  return response;
}

// Both fields are optional, so any JSON object whose fields have the right types succeeds, even an
// empty one.
Result<TokenError> read_token_error(std::string_view body) {
  auto object = parse_object(body, "struct TokenError");
  if (!object) return std::move(object).take_error();
  TokenError error;
  auto code = text_field(*object, "error", false);
  if (!code) return std::move(code).take_error();
  error.error = std::move(code).value();
  auto description = text_field(*object, "error_description", false);
  if (!description) return std::move(description).take_error();
  error.error_description = std::move(description).value();
  return error;
}

// An ID token has the form header.payload.signature, and just the middle part is decoded. An empty
// token has no dot and gives nothing.
std::optional<std::string> id_token_email(std::string_view id_token) {
  const std::size_t first = id_token.find('.');
  if (first == std::string_view::npos) return std::nullopt;
  std::string_view payload = id_token.substr(first + 1);
  // Without a second dot, find gives npos and the rest of the text is taken as the payload.
  payload = payload.substr(0, payload.find('.'));
  auto bytes = base64_decode(payload, Base64Alphabet::url);
  if (!bytes) return std::nullopt;
  auto parsed = json::parse_strict(*bytes);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  auto claim = parsed->find("email");
  if (claim == parsed->end()) claim = parsed->find("preferred_username");
  if (claim == parsed->end() || !claim->is_string()) return std::nullopt;
  return claim->get<std::string>();
}

}  // namespace tovra
