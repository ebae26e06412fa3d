// links: calendar
// iCalendar text of arbitrary bytes read into events, as a downloaded feed or
// a CalDAV answer is: it must never crash or leak, every event must survive
// its JSON record (what the cache stores), and an all-day event starts at a
// midnight UTC.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "calendar/event_json.hpp"
#include "calendar/ical_events.hpp"
#include "common/utf8.hpp"

namespace {

[[noreturn]] void fail(const char* what, const std::string& record) {
  std::fprintf(stderr, "event breaks its promise: %s\n%s\n", what, record.c_str());
  std::abort();
}

const tovra::Account& fuzz_account() {
  static const tovra::Account account = [] {
    tovra::Account a;
    a.id = "acct-1";
    a.name = "Work";
    a.color = "#3366cc";
    return a;
  }();
  return account;
}

void check_event(const tovra::Event& event, bool valid_utf8) {
  const std::string record = tovra::serialize_event(event);
  auto read_back = tovra::deserialize_event(record);
  if (!read_back.ok()) fail("its JSON record cannot be read back", record);
  // Text that is not UTF-8 is repaired on the way out; after that, the record
  // reads back to itself.
  if (tovra::serialize_event(read_back.value()) != record) fail("its record changes when read back", record);
  if (valid_utf8 && !(read_back.value() == event)) fail("the record reads back to a different event", record);
  if (event.all_day && event.starts_at % 86400 != 0) fail("all-day event not starting at midnight UTC", record);
  if (event.account_id != fuzz_account().id) fail("event of another account", record);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const bool valid_utf8 = tovra::check_utf8(text).ok();
  for (const tovra::Event& event : tovra::parse_ics(text, fuzz_account())) check_event(event, valid_utf8);
  return 0;
}
