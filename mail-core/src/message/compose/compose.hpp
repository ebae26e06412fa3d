#pragma once
// Turning a draft and its sending account into the exact message bytes we
// send, queue, or file as a draft, and the small helpers around it.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "message/compose/draft.hpp"
#include "store/records.hpp"

namespace tovra {

struct ComposedMessage {
  std::string raw;         // the whole message, CRLF line ends
  std::string message_id;  // without angle brackets
};

// Reads the attachment files; changes nothing. Errors: "could not read {}: {}",
// "could not build the message: {}" (also for an address holding a line
// break or other control character: no value may start a header of its own).
Result<ComposedMessage> compose_message(const Account& account, const Draft& draft);

// Gives the boundary of each multipart in the order they are built: the
// alternative part, then the mixed one. Only exact tests set one; otherwise
// the builder draws random boundaries.
using BoundaryMaker = std::function<std::string()>;

// The same at a given time (nanoseconds since the epoch), for exact tests.
Result<ComposedMessage> compose_message_at(const Account& account, const Draft& draft,
                                           std::int64_t now_unix_nanos, const BoundaryMaker& boundaries = {});

// To, Cc, Bcc addresses trimmed, blanks left out, in that order.
std::vector<std::string> collect_recipients(const Draft& draft);

bool signature_is_empty(const Signature& signature);
// A reply is a draft whose in_reply_to is not blank.
bool signature_applies(const Account& account, std::string_view in_reply_to);
// The same by the kind of message: a reply or a new message.
bool signature_applies_to(const Account& account, bool is_reply);
std::string signature_html(const Signature& signature);

// One entry per contact, unfiltered: address trimmed, name trimmed or empty.
std::vector<MessageContact> to_mime_addresses(const std::vector<MessageContact>& contacts);

// "Re: {subject}" unless it already starts with "re:" in any case.
std::string reply_subject(std::string_view subject);

// "On {date}, {sender} wrote:", or "On {sender} wrote:" when the date cannot
// be represented; the date in local time.
std::string reply_attribution(std::int64_t date, const MessageContact& from);

// The content type for an attachment name (by its extension).
std::string attachment_type_for_name(std::string_view name);

}  // namespace tovra
