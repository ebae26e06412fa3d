/*
 * Holds the address book's rules for matching, ordering and counting. candidate_addresses gives
 * the folded, non-blank addresses of a contact, and lookup, search and counting all build on it,
 * so they agree on what an address is. filter_contacts narrows, sorts and cuts its own vector,
 * while note_in_contacts changes the caller's book through an index it builds first and keeps up
 * to date as it appends.
 */
#include <algorithm>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "common/text.hpp"
#include "store/contact_record.hpp"
#include "store/ids.hpp"

namespace tovra {

std::string folded_address(std::string_view address) { return ascii_lower(trim(address)); }

namespace {

// The contact's candidate addresses, trimmed and folded, blank ones left out.
std::vector<std::string> candidate_addresses(const Contact& contact) {
  std::vector<std::string> out;
  auto add = [&](std::string_view address) {
    std::string folded = folded_address(address);
    if (!folded.empty()) out.push_back(std::move(folded));
  };
  add(contact.email);
  for (const std::string& other : contact.other_emails) add(other);
  return out;
}

// needle must be lower-cased already, as filter_contacts passes it. It may sit anywhere in the
// text: "ann" finds "Joanna".
bool contact_matches(const Contact& contact, const std::string& needle) {
  if (ascii_lower(contact.name).find(needle) != std::string::npos) return true;
  if (ascii_lower(contact.company).find(needle) != std::string::npos) return true;
  for (const std::string& address : candidate_addresses(contact)) {
    if (address.find(needle) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

std::string fresh_contact_id(const std::vector<Contact>& contacts) {
  // Draws again until the id is free, scanning the contacts on each draw; note_in_contacts keeps a
  // set of ids instead.
  for (;;) {
    std::string id = new_contact_id();
    bool taken = std::any_of(contacts.begin(), contacts.end(), [&](const Contact& c) { return c.id == id; });
    if (!taken) return id;
  }
}

bool contact_has_address(const Contact& contact, std::string_view address) {
  const std::string wanted = folded_address(address);
  // Blank candidates were left out of the list, so a blank address, folded to an empty string,
  // equals none of them.
  for (const std::string& candidate : candidate_addresses(contact)) {
    if (candidate == wanted) return true;
  }
  return false;
}

// less means a is listed earlier, which is why the higher count gives less. A favourite with 1
// message comes before another contact with 50, since the count is compared just when the
// favourite flags agree.
std::weak_ordering contact_order(const Contact& a, const Contact& b) {
  if (a.favorite != b.favorite) return a.favorite ? std::weak_ordering::less : std::weak_ordering::greater;
  if (a.message_count != b.message_count) {
    return a.message_count > b.message_count ? std::weak_ordering::less : std::weak_ordering::greater;
  }
  // std::string compares bytes as unsigned values, a prefix first.
  if (int by_name = ascii_lower(a.name).compare(ascii_lower(b.name)); by_name != 0) {
    return by_name < 0 ? std::weak_ordering::less : std::weak_ordering::greater;
  }
  int by_email = ascii_lower(a.email).compare(ascii_lower(b.email));
  if (by_email != 0) return by_email < 0 ? std::weak_ordering::less : std::weak_ordering::greater;
  return std::weak_ordering::equivalent;
}

std::vector<Contact> filter_contacts(std::vector<Contact> contacts, std::string_view query, std::uint32_t limit) {
  // Used here for its trimming and lower-casing; the query may be part of a name or company.
  const std::string needle = folded_address(query);
  if (!needle.empty()) {
    std::erase_if(contacts, [&](const Contact& c) { return !contact_matches(c, needle); });
  }
  std::stable_sort(contacts.begin(), contacts.end(),
                   [](const Contact& a, const Contact& b) { return contact_order(a, b) < 0; });
  // Cut after the sort, so the contacts that rank first are the ones kept.
  if (contacts.size() > limit) contacts.resize(limit);
  return contacts;
}

bool is_notable_address(std::string_view address) {
  std::string_view trimmed = trim(address);
  return !trimmed.empty() && trimmed.find('@') != std::string_view::npos;
}

std::size_t note_in_contacts(std::vector<Contact>& contacts, std::span<const Correspondent> people) {
  // Each folded address leads to the first contact holding it, as a scan from
  // the front would find it; positions stay valid while contacts grow.
  std::unordered_map<std::string, std::size_t> by_address;
  std::unordered_set<std::string> ids;
  for (std::size_t at = 0; at < contacts.size(); ++at) {
    for (std::string& address : candidate_addresses(contacts[at])) by_address.try_emplace(std::move(address), at);
    ids.insert(contacts[at].id);
  }
  std::size_t changed = 0;
  for (const Correspondent& who : people) {
    if (!is_notable_address(who.address)) continue;
    // Counts correspondents, not contacts: three messages from one new address return 3 and leave
    // one added contact with message_count 3.
    ++changed;
    const std::string_view name = trim(who.name);
    const std::string folded = folded_address(who.address);
    if (auto found = by_address.find(folded); found != by_address.end()) {
      Contact& contact = contacts[found->second];
      // An unsigned increment at the largest value would wrap to 0 and sink the contact in the
      // order.
      if (contact.message_count != std::numeric_limits<std::uint32_t>::max()) ++contact.message_count;
      // Messages may come in any order: an older one adds to the count but does not move last_seen
      // back.
      contact.last_seen = std::max(contact.last_seen, who.when);
      if (is_blank(contact.name) && !name.empty()) contact.name = std::string(name);
      continue;
    }
    Contact added;
    // insert both tests and reserves the id, so it differs from the stored ids and from those
    // given out earlier in this call.
    do {
      added.id = new_contact_id();
    } while (!ids.insert(added.id).second);
    added.name = std::string(name);
    added.email = std::string(trim(who.address));
    added.message_count = 1;
    added.last_seen = who.when;
    added.created_at = who.when;
    added.updated_at = who.when;
    // Must come before push_back: the size now is the position the new contact is about to take.
    by_address.emplace(folded, contacts.size());
    contacts.push_back(std::move(added));
  }
  return changed;
}

}  // namespace tovra
