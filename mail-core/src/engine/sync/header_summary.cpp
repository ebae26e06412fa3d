/*
 * Turns one FETCH reply into the summary row of a message. summary_from_fetch takes the header
 * block out of the reply, has summarize_header_block read it, then adds what the server reports
 * beside it: UID, size, flags and arrival date. The same headers in lower case give the attachment
 * hint and, together with the parsed sender, the answer of is_bulk_mail. No state is kept here
 * between calls; just the check for messages that ended the program looks beyond the arguments.
 */
#include "engine/sync/header_summary.hpp"

#include <algorithm>
#include <array>

#include "common/text.hpp"
#include "engine/imap/internal_date.hpp"
#include "message/mime/header_block.hpp"
#include "message/mime/parsed_message.hpp"
#include "message/render/render.hpp"
#include "store/ended_reading.hpp"

namespace tovra {
namespace {

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }
bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Characters of a UTF-8 text: bytes that do not continue a sequence.
std::size_t character_count(std::string_view text) {
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Takes the first section that carries data, without looking at its name. The pointer leads into
// data and is valid only as long as that is.
const std::string* header_block(const imap::FetchData& data) {
  for (const imap::BodySection& section : data.bodies) {
    if (section.data) return &*section.data;
  }
  return nullptr;
}

// Below this many replies the summaries are made on the calling thread.

bool has_flag(const imap::FetchData& data, std::string_view flag) {
  // A reply without FLAGS reads as every flag being off. Both sides are lowered, so \SEEN matches
  // \Seen.
  if (!data.flags) return false;
  return std::any_of(data.flags->begin(), data.flags->end(),
                     [&](const std::string& f) { return ascii_lower(f) == ascii_lower(flag); });
}

}  // namespace

bool is_bulk_mail(std::string_view lower_headers, std::string_view from_address) {
  std::vector<std::string_view> lines;
  // What follows the last newline is a line too: "a\nb" gives a and b, and an empty text gives one
  // empty line. The views point into lower_headers, so nothing is copied.
  for (std::size_t start = 0;;) {
    std::size_t end = lower_headers.find('\n', start);
    lines.push_back(lower_headers.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  auto first_line = [&](std::string_view prefix) -> const std::string_view* {
    for (const std::string_view& line : lines) {
      if (starts_with(line, prefix)) return &line;
    }
    return nullptr;
  };
  auto any_line = [&](auto&& test) { return std::any_of(lines.begin(), lines.end(), test); };

  if (const std::string_view* line = first_line("auto-submitted:"); line && !contains(*line, "no")) return true;
  for (std::string_view prefix : {"list-id:", "list-unsubscribe:", "list-post:"}) {
    if (first_line(prefix)) return true;
  }
  if (const std::string_view* line = first_line("precedence:");
      line && (contains(*line, "bulk") || contains(*line, "list") || contains(*line, "junk"))) {
    return true;
  }
  if (any_line([](std::string_view l) { return starts_with(l, "return-path:") && contains(l, "<>"); })) return true;
  if (any_line([](std::string_view l) {
        return starts_with(l, "x-auto-response-suppress:") && character_count(l) >= 25;
      })) {
    return true;
  }
  if (contains(lower_headers, "x-autoreply:") || contains(lower_headers, "x-autorespond:")) return true;

  // Separators go before the comparison, so a local part No-Reply becomes noreply and Do.Not_Reply
  // becomes donotreply. Without an @, find gives npos and the whole text is taken.
  std::string local = ascii_lower(from_address.substr(0, from_address.find('@')));
  local.erase(std::remove_if(local.begin(), local.end(), [](char c) { return c == '-' || c == '_' || c == '.'; }),
              local.end());
  for (std::string_view sender : {"noreply", "donotreply", "nore", "mailerdaemon", "postmaster", "bounce", "bounces"}) {
    if (contains(local, sender)) return true;
  }
  return false;
}

Envelope summarize_header_block(std::string_view headers) {
  // The two readers refer to block, which lives until the end of this branch. When both this
  // reader and the full parser refuse the text, the result is a default Envelope.
  if (std::optional<mime::HeaderBlock> block = mime::HeaderBlock::read(headers)) {
    return summarize_headers({[&](std::string_view name) { return block->raw(name); },
                              [&](std::string_view name) { return block->text(name); }});
  }
  if (std::optional<mime::ParsedMessage> parsed = mime::ParsedMessage::parse(headers)) {
    return summarize_message(*parsed);
  }
  return {};
}

Envelope summary_from_fetch(const imap::FetchData& data, const std::string& account_id, const std::string& folder) {
  const std::string* block = header_block(data);
  std::string_view headers = block ? std::string_view(*block) : std::string_view();
  const MessageKey key{account_id, folder, std::to_string(data.uid.value_or(0))};
  Envelope envelope;
  if (ended_the_program(key)) {
    envelope.subject = kEndedTheProgramSubject;
    // Emptied so that the attachment and bulk tests below do not look at the block either.
    headers = {};
  } else {
    // Has to be a named object declared before the parse: it then lives to the end of the branch
    // and spans the whole reading of the headers.
    const ReadingMessage reading(key);
    envelope = summarize_header_block(headers);
  }
  envelope.uid = data.uid.value_or(0);
  envelope.folder = folder;
  // Clamped, not cut: 5000000000 bytes are stored as 4294967295, where a bare cast would give
  // 705032704. A missing size is 0.
  envelope.size = static_cast<std::uint32_t>(std::min<std::uint64_t>(data.rfc822_size.value_or(0), UINT32_MAX));
  // The arrival date fills in only for a date of 0; if it cannot be parsed, the date stays 0.
  if (envelope.date == 0 && data.internal_date) envelope.date = imap::parse_internal_date(*data.internal_date).value_or(0);
  envelope.seen = has_flag(data, "\\Seen");
  envelope.flagged = has_flag(data, "\\Flagged");
  envelope.answered = has_flag(data, "\\Answered");
  envelope.draft = has_flag(data, "\\Draft");
  envelope.deleted = has_flag(data, "\\Deleted");
  std::string lower = ascii_lower(headers);
  envelope.has_attachments = contains(lower, "multipart/mixed") || contains(lower, "multipart/related");
  envelope.bulk = is_bulk_mail(lower, envelope.from.address);
  return envelope;
}

}  // namespace tovra
