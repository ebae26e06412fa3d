/*
 * Makes identifiers and checks their shape. The new_*_id functions go through new_identifier,
 * which picks the prefix and counter of the kind and lets format_identifier join them with the
 * clock. has_identifier_shape takes such a text apart again, so the two must change together.
 */
#include "store/ids.hpp"

#include <atomic>
#include <chrono>

#include "common/hex.hpp"

namespace tovra {
namespace {

std::atomic<std::uint32_t> account_counter{0};
std::atomic<std::uint32_t> outbox_counter{0};
std::atomic<std::uint32_t> contact_counter{0};

std::uint64_t nanoseconds_since_epoch() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  // A clock set before 1970 gives a negative count, which the cast would turn into a huge number.
  return nanos < 0 ? 0 : static_cast<std::uint64_t>(nanos);
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_lower_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f'); }

}  // namespace

std::string format_identifier(std::string_view prefix, std::uint64_t nanoseconds, std::uint32_t counter) {
  std::string id(prefix);
  id += std::to_string(nanoseconds);
  // Highest digit first, from shifts 12, 8, 4 and 0. Counter 65536 prints as 0000 again, so only
  // the clock part tells it from counter 0.
  for (int shift = 12; shift >= 0; shift -= 4) id += hex_digit(counter >> shift);
  return id;
}

std::string new_identifier(IdKind kind) {
  switch (kind) {
    case IdKind::account:
      return format_identifier(kAccountIdPrefix, nanoseconds_since_epoch(), account_counter.fetch_add(1));
    case IdKind::outbox:
      return format_identifier(kOutboxIdPrefix, nanoseconds_since_epoch(), outbox_counter.fetch_add(1));
    case IdKind::contact:
      // Contacts share the final return, so every path yields a value.
      break;
  }
  return format_identifier(kContactIdPrefix, nanoseconds_since_epoch(), contact_counter.fetch_add(1));
}

std::string new_account_id() { return new_identifier(IdKind::account); }
std::string new_outbox_id() { return new_identifier(IdKind::outbox); }
std::string new_contact_id() { return new_identifier(IdKind::contact); }

bool has_identifier_shape(std::string_view prefix, std::string_view id) {
  if (!id.starts_with(prefix)) return false;
  std::string_view rest = id.substr(prefix.size());
  // At most 20 digits of nanoseconds (a 64-bit value) before the counter.
  if (rest.size() < 5 || rest.size() > 24) return false;
  // For "con_12001f" the rest is "12001f": digits "12", counter "001f".
  std::string_view digits = rest.substr(0, rest.size() - 4);
  std::string_view counter = rest.substr(rest.size() - 4);
  for (char c : digits) {
    if (!is_digit(c)) return false;
  }
  for (char c : counter) {
    if (!is_lower_hex(c)) return false;
  }
  return true;
}

}  // namespace tovra
