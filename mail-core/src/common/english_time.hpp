#pragma once
// Dates written with English day and month names whatever the process locale:
// protocol texts in UTC, texts for people in local time.

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace tovra {

// Broken-down time; none when the system cannot represent the instant.
std::optional<std::tm> utc_time(std::int64_t unix_seconds);
std::optional<std::tm> local_time(std::int64_t unix_seconds);

// strftime-like, English names only: %a %A %b %B %d %-d %e %m %Y %H %M %S %z %%.
std::string format_english(const std::tm& time, std::string_view pattern);

// "Mon, 7 Dec 2026 09:05:07 +0000": the Date header of messages we write.
std::string rfc5322_date_utc(std::int64_t unix_seconds);

}  // namespace tovra
