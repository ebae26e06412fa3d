#pragma once
// Busy copies: each account's events repeated on the other accounts'
// calendars, so one merged calendar shows every commitment on all of them.

#include <vector>

#include "calendar/event.hpp"
#include "store/records.hpp"

namespace tovra {

// With two or more accounts and mode limited or full: adds a copy of every
// event that is not itself a copy and not cancelled on every other account
// that does not already show it, sorts (all-day first, then start, then
// title bytes) and drops repeats of (account_id, uid, starts_at). Otherwise
// the events come back as given. Limited copies show only "Blocked".
std::vector<Event> mirror_busy_events(std::vector<Event> events, const std::vector<Account>& accounts,
                                      CalendarSync mode);

}  // namespace tovra
