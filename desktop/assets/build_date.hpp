#pragma once
// The build date the pages show: the UTC day the program was built, or the day
// SOURCE_DATE_EPOCH names, so that two builds of one source can be identical.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace tovra::desktop {

// "YYYY-MM-DD" in UTC. source_date_epoch is the variable's value when it is
// set and not empty; it must be whole non-negative Unix seconds. Without it
// the date of now_seconds is used.
Result<std::string> build_date(std::optional<std::string_view> source_date_epoch, std::int64_t now_seconds);

// The one line of build-info.js, ending in a line feed:
// window.__BUILD__ = {"version":"…","date":"…"};
std::string build_info_script(std::string_view version, std::string_view date);

}  // namespace tovra::desktop
