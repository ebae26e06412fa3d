// links: calendar
// A CalDAV server's answer of arbitrary bytes read for its calendars: it
// must never crash or leak, every calendar text it gives is UTF-8 holding a
// calendar, and a refusal is one sentence on one line.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "calendar/caldav_answer.hpp"
#include "common/utf8.hpp"

namespace {

[[noreturn]] void fail(const char* what, const std::string& text) {
  std::fprintf(stderr, "answer reader breaks its promise: %s\n%s\n", what, text.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view answer(reinterpret_cast<const char*>(data), size);
  auto texts = tovra::calendar_data_texts(answer);
  if (!texts) {
    const std::string& why = texts.error();
    if (why.empty()) fail("an empty refusal", why);
    if (why.find('\n') != std::string::npos || why.find('\r') != std::string::npos) fail("a refusal of several lines", why);
    if (!tovra::check_utf8(why).ok()) fail("a refusal that is not UTF-8", why);
    return 0;
  }
  for (const std::string& text : texts.value()) {
    if (!tovra::check_utf8(text).ok()) fail("a calendar text that is not UTF-8", text);
    if (text.find("BEGIN:VCALENDAR") == std::string::npos) fail("a text without a calendar", text);
  }
  return 0;
}
