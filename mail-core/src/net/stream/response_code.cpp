#include "net/stream/response_code.hpp"

#include "common/text.hpp"

namespace tovra::net {

CodedText split_response_code(std::string_view reply) {
  const std::string_view text = trim(reply);
  const std::size_t close = text.find(']');
  if (!text.starts_with('[') || close == std::string_view::npos) return CodedText{{}, std::string(text)};
  const std::string_view inside = text.substr(1, close - 1);
  std::string code(inside.substr(0, inside.find(' ')));
  for (char& c : code) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return CodedText{std::move(code), std::string(trim(text.substr(close + 1)))};
}

Error busy_server(std::string_view host, BusyServer why) {
  if (why == BusyServer::in_use) {
    return fail(std::string(host) + " says the mailbox is in use by another session, try again shortly");
  }
  return fail(std::string(host) + " says there are too many connections, try again shortly");
}

}  // namespace tovra::net
