#pragma once
// A message summary from the FETCH reply of its header fields: the parsed
// headers, the flags, the size, the arrival date when the Date header gives
// none, the attachment hint and the bulk rule. Pure functions.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "message/envelope.hpp"
#include "engine/imap/response.hpp"

namespace tovra {

// The item list of the summary fetch.
inline constexpr std::string_view kEnvelopeFetchItems =
    "(UID FLAGS INTERNALDATE RFC822.SIZE BODY.PEEK[HEADER.FIELDS (SUBJECT FROM TO CC DATE MESSAGE-ID "
    "IN-REPLY-TO REFERENCES CONTENT-TYPE AUTO-SUBMITTED PRECEDENCE LIST-ID LIST-UNSUBSCRIBE RETURN-PATH "
    "LIST-POST X-AUTO-RESPONSE-SUPPRESS X-AUTOREPLY X-AUTORESPOND)])";

// Whether a message is bulk or automatic mail, from its header block in
// lower case and its sender's address.
bool is_bulk_mail(std::string_view lower_headers, std::string_view from_address);

// message_id, subject, from, to, date and thread_id of a header block, as
// summarize_message gives them for the parsed block. Plain blocks are read
// field by field; anything else goes through the full parser.
Envelope summarize_header_block(std::string_view headers);

// The summary of one FETCH reply that carries a UID; account_id is left empty.
// A message that once ended the program while it was read is not read: its
// row says so.
Envelope summary_from_fetch(const imap::FetchData& data, const std::string& account_id, const std::string& folder);

}  // namespace tovra
