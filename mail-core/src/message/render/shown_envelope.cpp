#include "message/render/shown_envelope.hpp"

#include <limits>
#include <utility>

#include "sanitize/shown_characters.hpp"
#include "sanitize/shown_text.hpp"

namespace tovra {
namespace {

// Most rows are already within the bounds (a row is bounded as it is
// stored): those keep their strings, uncopied.
void bound_text(std::string& text) {
  if (!kept_whole_by_bounds(text, kMaxShownTextCharacters)) text = bound_shown_text(text);
}

void bound_contact(MessageContact& contact) {
  bound_text(contact.name);
  if (!kept_whole_by_bounds(contact.address, kMaxShownTextCharacters)) {
    contact.address = bound_shown_address(contact.address);
  }
}

// A count of recipients never wraps, however many a header held.
std::uint32_t add_count(std::uint32_t count, std::size_t more) {
  constexpr std::uint32_t kMost = std::numeric_limits<std::uint32_t>::max();
  return more >= kMost - count ? kMost : count + static_cast<std::uint32_t>(more);
}

}  // namespace

std::uint32_t bound_recipients(std::vector<MessageContact>& contacts, std::size_t most) {
  const std::size_t cut = contacts.size() > most ? contacts.size() - most : 0;
  if (cut > 0) contacts.resize(most);
  for (MessageContact& contact : contacts) bound_contact(contact);
  return add_count(0, cut);
}

namespace {

// In place: a row holds some twenty strings, each moved on every copy.
void bound_listed(Envelope& row) {
  bound_text(row.subject);
  bound_contact(row.from);
  row.to_more = add_count(row.to_more, bound_recipients(row.to, kMaxListedRecipients));
  bound_text(row.preview);
}

}  // namespace

Envelope listed_envelope(Envelope row) {
  bound_listed(row);
  return row;
}

std::vector<Envelope> listed_envelopes(std::vector<Envelope> rows) {
  for (Envelope& row : rows) bound_listed(row);
  return rows;
}

}  // namespace tovra
