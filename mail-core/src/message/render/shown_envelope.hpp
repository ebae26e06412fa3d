#pragma once
// Rows and recipient lists bounded where they are shown, whatever stored or
// summarised them: a row an earlier release cached holds its texts and its
// recipients as the message gave them.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "message/contact.hpp"
#include "message/envelope.hpp"

namespace tovra {

// Recipients a row of a message list carries; the rest are only counted.
inline constexpr std::size_t kMaxListedRecipients = 20;

// Recipients an opened message carries in each of its address lists, and
// the most a reply to all addresses: mail servers commonly refuse more in
// one letter (Postfix takes 1,000, Exchange and Gmail 500).
inline constexpr std::size_t kMaxMessageRecipients = 1000;

// Cuts the list to its first `most` contacts, names and addresses bounded
// as every shown text is (sanitize/shown_text.hpp); returns how many were
// cut off.
std::uint32_t bound_recipients(std::vector<MessageContact>& contacts, std::size_t most);

// The row as a list shows it, the one form every list takes to the page or
// the terminal: every text it shows (subject, sender, recipients, preview)
// bounded and its recipients cut to kMaxListedRecipients, those cut off
// added to to_more. A listed row lists the same.
Envelope listed_envelope(Envelope row);
std::vector<Envelope> listed_envelopes(std::vector<Envelope> rows);

}  // namespace tovra
