/*
 * Supplies the behaviour of the typed server responses: reading a code's number, wording a status,
 * finding a message body and estimating memory use. The estimate adds the variant's own size to
 * what its current alternative owns, through a family of held() overloads that call one another
 * for nested values.
 */
#include "engine/imap/response.hpp"

#include <charconv>
#include <type_traits>
#include <utility>

namespace tovra::imap {

// The whole argument must be digits that fit 64 bits: "3857529045" gives that number, while "12x"
// stops at the x and gives nullopt, as do an empty argument and an overflow.
std::optional<std::uint64_t> ResponseCode::number() const {
  std::uint64_t value = 0;
  const char* end = argument.data() + argument.size();
  auto [stop, error] = std::from_chars(argument.data(), end, value);
  if (error != std::errc() || stop != end || argument.empty()) return std::nullopt;
  return value;
}

std::string StatusResponse::describe() const {
  if (!code) return text;
  std::string out = "[" + code->name;
  if (!code->argument.empty()) out += " " + code->argument;
  out += "]";
  if (!text.empty()) out += " " + text;
  return out;
}

const std::string* FetchData::whole_message() const {
  for (const BodySection& body : bodies) {
    bool whole = (body.item == "BODY" || body.item == "BINARY") && body.section.empty();
    // An item whose data was NIL is passed over, so the search goes on to later ones. The pointer
    // is into bodies and lasts only as long as that element does.
    if ((whole || body.item == "RFC822") && body.data) return &*body.data;
  }
  return nullptr;
}

std::string* FetchData::whole_message() {
  // Casting const away is allowed because this overload runs on a non-const object.
  return const_cast<std::string*>(std::as_const(*this).whole_message());
}

namespace {

std::size_t held(const std::string& text) { return text.size(); }

std::size_t held(const std::vector<std::string>& list) {
  std::size_t total = list.size() * sizeof(std::string);
  for (const std::string& item : list) total += item.size();
  return total;
}

// Stays below the string and list overloads: argument lookup for std types does not search this
// namespace, so a later overload would not be found.
template <class T>
std::size_t held(const std::optional<T>& value) {
  return value ? held(*value) : 0;
}

std::size_t held(const BodySection& body) {
  return sizeof(BodySection) + held(body.item) + held(body.section) + held(body.data);
}

std::size_t held_parts(const Response& response) {
  return std::visit(
      [](const auto& value) -> std::size_t {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, StatusResponse>) {
          return held(value.tag) + held(value.text) + (value.code ? held(value.code->name) + held(value.code->argument) : 0);
        } else if constexpr (std::is_same_v<T, Continuation>) {
          return held(value.text);
        } else if constexpr (std::is_same_v<T, CapabilityData>) {
          return held(value.capabilities);
        } else if constexpr (std::is_same_v<T, ListData>) {
          return held(value.attributes) + held(value.delimiter) + held(value.name);
        } else if constexpr (std::is_same_v<T, StatusData>) {
          return held(value.mailbox);
        } else if constexpr (std::is_same_v<T, FlagsData>) {
          return held(value.flags);
        } else if constexpr (std::is_same_v<T, FetchData>) {
          std::size_t total = held(value.flags) + held(value.internal_date);
          for (const BodySection& body : value.bodies) total += held(body);
          return total;
        } else if constexpr (std::is_same_v<T, SearchData>) {
          return value.numbers.size() * sizeof(std::uint32_t);
        } else if constexpr (std::is_same_v<T, OtherData>) {
          return held(value.name);
        } else {
          // A new alternative that owns memory needs its own branch above, or it lands here and
          // counts as zero.
          return 0;  // CountData holds nothing beyond itself
        }
      },
      response);
}

}  // namespace

std::size_t held_bytes(const Response& response) { return sizeof(Response) + held_parts(response); }

}  // namespace tovra::imap
