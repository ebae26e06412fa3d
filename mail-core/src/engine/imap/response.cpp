#include "engine/imap/response.hpp"

#include <charconv>

namespace tovra::imap {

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
    if ((whole || body.item == "RFC822") && body.data) return &*body.data;
  }
  return nullptr;
}

}  // namespace tovra::imap
