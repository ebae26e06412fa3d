/*
 * Cuts a long text into parts on UTF-8 boundaries, queues it, and gives the parts out one call at
 * a time. A reply enters through waiting_ and moves to kept_ in admit(), the one place that adds
 * to kept_bytes_; let_go_if() is the one place that subtracts. Code that lets replies go runs
 * admit() afterwards, so freed room goes to the oldest waiting reply.
 */
#include "long_replies.hpp"

#include <algorithm>

namespace tovra::desktop {
namespace {

// Continuation bytes have the form 10xxxxxx: 0xA9 masks to 0x80 and counts, a lead byte such as
// 0xC3 masks to 0xC0 and does not.
bool continues_a_character(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

}  // namespace

LongReplies::LongReplies(std::size_t kept_bytes, std::function<Clock::time_point()> now)
    : bound_(kept_bytes), now_(std::move(now)) {}

void LongReplies::keep(std::uint64_t page, std::string text, Handed handed) {
  Reply reply{next_id_++, page, std::move(text), {0}, {}};
  // A 9 MiB ASCII text gets the starts 0, 4 MiB and 8 MiB; one of exactly 4 MiB, or an empty one,
  // keeps the single start 0.
  for (std::size_t cut = kPartBytes; cut < reply.text.size(); cut = reply.starts.back() + kPartBytes) {
    // Back to the first byte of a character: a part never splits one, so
    // each can become a string of the page's on its own.
    std::size_t start = cut;
    while (start > reply.starts.back() + 1 && continues_a_character(reply.text[start])) --start;
    reply.starts.push_back(start);
  }
  waiting_.push_back(Waiting{std::move(reply), std::move(handed)});
  // Replies a gone page left make room first.
  expire();
  admit();
}

std::optional<std::string> LongReplies::take_part(std::uint64_t page, std::uint64_t id, std::size_t index) {
  auto found = std::find_if(kept_.begin(), kept_.end(),
                            [page, id](const Reply& reply) { return reply.id == id && reply.page == page; });
  if (found == kept_.end() || index >= found->starts.size()) return std::nullopt;
  const bool last = index + 1 == found->starts.size();
  const std::size_t end = last ? found->text.size() : found->starts[index + 1];
  std::string part = found->text.substr(found->starts[index], end - found->starts[index]);
  found->last_taken = now_();
  // Taking the last index ends the reply even if earlier parts were not taken, so a page must ask
  // for it last. found is invalid after this.
  if (last && let_go_if([id](const Reply& reply) { return reply.id == id; })) admit();
  return part;
}

void LongReplies::forget_page(std::uint64_t page) {
  let_go_if([page](const Reply& reply) { return reply.page == page; });
  std::vector<Handed> gone;
  std::erase_if(waiting_, [page, &gone](Waiting& waiting) {
    if (waiting.reply.page == page) gone.push_back(std::move(waiting.handed));
    return waiting.reply.page == page;
  });
  admit();
  for (Handed& handed : gone) handed(std::nullopt);
}

void LongReplies::expire() {
  const Clock::time_point before = now_() - kIdle;
  if (let_go_if([before](const Reply& reply) { return reply.last_taken <= before; })) admit();
}

bool LongReplies::let_go_if(const std::function<bool(const Reply&)>& gone) {
  return std::erase_if(kept_, [this, &gone](const Reply& reply) {
    if (!gone(reply)) return false;
    kept_bytes_ -= reply.text.size();
    return true;
  }) != 0;
}

void LongReplies::admit() {
  std::vector<std::pair<Handed, Kept>> admitted;
  // Strictly in order: with 60 MiB kept of 64, a 10 MiB reply at the front waits, and so does a
  // small one behind it.
  while (!waiting_.empty() && (kept_.empty() || kept_bytes_ + waiting_.front().reply.text.size() <= bound_)) {
    Waiting& next = waiting_.front();
    // Idle time counts from admission, so the wait in the queue is not held against the page.
    next.reply.last_taken = now_();
    kept_bytes_ += next.reply.text.size();
    admitted.emplace_back(std::move(next.handed), Kept{next.reply.id, next.reply.starts.size()});
    kept_.push_back(std::move(next.reply));
    waiting_.pop_front();
  }
  // Told once the record is whole, so what they do may call back here.
  for (auto& [handed, kept] : admitted) handed(kept);
}

}  // namespace tovra::desktop
