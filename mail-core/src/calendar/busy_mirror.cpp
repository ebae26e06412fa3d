/*
 * Repeats events on the accounts that lack them, then sorts the merged list and removes repeats.
 * The same key serves twice: over the input, to see where an event is already shown, and over the
 * sorted result, to keep one entry per key.
 */
#include "calendar/busy_mirror.hpp"

#include <algorithm>
#include <set>
#include <tuple>

namespace tovra {
namespace {

using Key = std::tuple<std::string, std::string, std::int64_t>;  // account_id, uid, starts_at

Key key_of(const Event& e) { return {e.account_id, e.uid, e.starts_at}; }

Event busy_copy(const Event& source, const Account& target, CalendarSync mode) {
  Event copy;
  // Depends only on target and source, so a second run builds the same uid: event "x" copied to
  // account "b" is "busy:b:x" each time, and the final pass can drop the repeat.
  copy.uid = "busy:" + target.id + ":" + source.uid;
  copy.account_id = target.id;
  copy.color = target.color;
  copy.account_name = target.name;
  copy.starts_at = source.starts_at;
  copy.ends_at = source.ends_at;
  copy.all_day = source.all_day;
  copy.status = source.status;
  copy.mirrored = true;
  copy.source_account = source.account_name;
  if (mode == CalendarSync::full) {
    copy.title = source.title;
    copy.description = source.description;
    copy.location = source.location;
    copy.organizer = source.organizer;
    copy.attendees = source.attendees;
    copy.join_url = source.join_url;
  } else {
    copy.title = "Blocked";
  }
  return copy;
}

}  // namespace

std::vector<Event> mirror_busy_events(std::vector<Event> events, const std::vector<Account>& accounts,
                                      CalendarSync mode) {
  if (accounts.size() <= 1 || mode == CalendarSync::off) return events;

  std::set<Key> shown;
  for (const Event& e : events) shown.insert(key_of(e));

  std::vector<Event> out = events;
  for (const Event& e : events) {
    if (e.mirrored || e.status == "cancelled") continue;
    for (const Account& account : accounts) {
      if (account.id == e.account_id) continue;
      // Looks for the source's own uid, so a meeting already on both accounts with the same uid
      // and start gets no copy.
      if (shown.contains(Key{account.id, e.uid, e.starts_at})) continue;
      out.push_back(busy_copy(e, account, mode));
    }
  }

  std::stable_sort(out.begin(), out.end(), [](const Event& a, const Event& b) {
    if (a.all_day != b.all_day) return a.all_day;
    if (a.starts_at != b.starts_at) return a.starts_at < b.starts_at;
    return a.title < b.title;  // byte order
  });

  std::set<Key> kept;
  std::vector<Event> unique;
  unique.reserve(out.size());
  for (Event& e : out) {
    // The first in sort order wins: of two entries with one key the all-day one stays, then the
    // lower title. Entries without a uid are all kept.
    if (!e.uid.empty() && !kept.insert(key_of(e)).second) continue;
    unique.push_back(std::move(e));
  }
  return unique;
}

}  // namespace tovra
