#pragma once
// The INTERNALDATE of a FETCH reply: when the server received the message.

#include <cstdint>
#include <optional>
#include <string_view>

namespace tovra::imap {

// An INTERNALDATE ("17-Jul-1996 02:44:25 -0700", the day possibly
// space-padded) as Unix seconds; none when it does not read, or when the zone
// offset is a day or more.
std::optional<std::int64_t> parse_internal_date(std::string_view text);

}  // namespace tovra::imap
