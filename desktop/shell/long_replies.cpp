#include "long_replies.hpp"

#include <algorithm>

namespace tovra::desktop {
namespace {

bool continues_a_character(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

}  // namespace

LongReplies::Kept LongReplies::keep(std::string text) {
  Reply reply{next_id_++, std::move(text), {0}};
  for (std::size_t cut = kPartBytes; cut < reply.text.size(); cut = reply.starts.back() + kPartBytes) {
    // Back to the first byte of a character: a part never splits one, so
    // each can become a string of the page's on its own.
    std::size_t start = cut;
    while (start > reply.starts.back() + 1 && continues_a_character(reply.text[start])) --start;
    reply.starts.push_back(start);
  }
  const Kept kept{reply.id, reply.starts.size()};
  replies_.push_back(std::move(reply));
  while (replies_.size() > kKept) replies_.pop_front();
  return kept;
}

std::optional<std::string> LongReplies::take_part(std::uint64_t id, std::size_t index) {
  auto found = std::find_if(replies_.begin(), replies_.end(), [id](const Reply& reply) { return reply.id == id; });
  if (found == replies_.end() || index >= found->starts.size()) return std::nullopt;
  const bool last = index + 1 == found->starts.size();
  const std::size_t end = last ? found->text.size() : found->starts[index + 1];
  std::string part = found->text.substr(found->starts[index], end - found->starts[index]);
  if (last) replies_.erase(found);
  return part;
}

}  // namespace tovra::desktop
