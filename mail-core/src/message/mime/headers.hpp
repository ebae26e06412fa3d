#pragma once
// Reading header values of a parsed message or part.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "message/contact.hpp"

typedef struct _GMimeObject GMimeObject;

namespace tovra::mime {

enum class Occurrence { first, last };

// The header's value unfolded and with encoded words decoded; none when absent.
// Names compare ASCII case-insensitively.
std::optional<std::string> header_text(GMimeObject* object, std::string_view name,
                                       Occurrence which = Occurrence::last);
// The value as it stands in the message (still folded and encoded).
std::optional<std::string> raw_header(GMimeObject* object, std::string_view name,
                                      Occurrence which = Occurrence::last);

// A raw value unfolded and with its encoded words decoded, exactly as
// header_text gives it for a parsed message.
std::string decode_header_value(const std::string& raw_value);

// Whether an entry with a name but an empty address ("Mail Delivery System"
// <>, as bounces are sent) is kept: it names a sender, but no recipient.
enum class NameOnly { skipped, kept };

// Contacts of an address header, groups flattened; entries without an address
// are skipped unless named and asked for; names and addresses trimmed. Plain
// lists are read without GMime (plain_addresses.hpp), every other one by GMime.
std::vector<MessageContact> address_list(const std::optional<std::string>& raw_value,
                                         NameOnly name_only = NameOnly::skipped);
// GMime's reading of any list, the same way.
std::vector<MessageContact> gmime_address_list(const std::string& raw_value, NameOnly name_only = NameOnly::skipped);

// Message ids of In-Reply-To or References as written, in order.
std::vector<std::string> message_id_list(const std::optional<std::string>& value);

// Trims, removes every leading "<" and trailing ">", trims again.
std::string clean_message_id(std::string_view text);

// Unix seconds of a Date header, its zone offset applied; none when unreadable.
// The usual form is read without GMime (plain_date.hpp), every other by GMime.
std::optional<std::int64_t> header_date(const std::optional<std::string>& value);
// GMime's reading of any Date value.
std::optional<std::int64_t> gmime_header_date(const std::string& value);

}  // namespace tovra::mime
