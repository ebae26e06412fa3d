/*
 * Turns a moment into a UTC day and writes that day, with the version, as a line of script. A
 * non-empty epoch text replaces the clock; a malformed one is an error, not a reason to fall back.
 */
#include "assets/build_date.hpp"

#include <charconv>
#include <cstdio>

#include "common/civil_time.hpp"
#include "common/json_text.hpp"

namespace tovra::desktop {

Result<std::string> build_date(std::optional<std::string_view> source_date_epoch, std::int64_t now_seconds) {
  std::int64_t seconds = now_seconds;
  if (source_date_epoch && !source_date_epoch->empty()) {
    const auto text = *source_date_epoch;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    // from_chars stops at the first character it cannot use: "12ab" yields 12, and the end check
    // refuses it.
    if (error != std::errc() || end != text.data() + text.size() || seconds < 0 || !is_datable(seconds)) {
      return fail("SOURCE_DATE_EPOCH must be whole seconds since 1970, not \"" + std::string(text) + "\".");
    }
  }
  const CivilTime civil = utc_civil_time(seconds);
  char date[16];
  std::snprintf(date, sizeof date, "%04d-%02d-%02d", static_cast<int>(civil.year), civil.month, civil.day);
  return std::string(date);
}

std::string build_info_script(std::string_view version, std::string_view date) {
  std::string line = "window.__BUILD__ = {\"version\":";
  // append_string supplies the quotes around the value.
  json::append_string(line, version);
  line += ",\"date\":";
  json::append_string(line, date);
  line += "};\n";
  return line;
}

}  // namespace tovra::desktop
