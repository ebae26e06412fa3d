#pragma once
// One calendar entry, whatever its source (iCalendar, Microsoft Graph, a busy
// copy of another account's entry). Field order is the JSON key order.

#include <cstdint>
#include <string>
#include <vector>

namespace tovra {

struct Event {
  std::string uid;
  std::string account_id;
  std::string color;
  std::string account_name;
  std::string title;
  std::string description;
  std::string location;
  std::int64_t starts_at = 0;  // Unix seconds
  std::int64_t ends_at = 0;    // Unix seconds, never compared with starts_at
  bool all_day = false;
  std::string organizer;
  std::vector<std::string> attendees;
  std::string status;  // the source's status word, lower case
  std::string join_url;
  bool from_invitation = false;
  bool mirrored = false;
  std::string source_account;  // for a busy copy: name of the account that owns the original

  bool operator==(const Event&) const = default;
};

}  // namespace tovra
