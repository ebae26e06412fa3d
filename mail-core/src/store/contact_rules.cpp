#include <algorithm>
#include <limits>

#include "common/text.hpp"
#include "store/contact_record.hpp"
#include "store/ids.hpp"

namespace tovra {
namespace {

std::string fold(std::string_view text) { return ascii_lower(trim(text)); }

// The contact's candidate addresses, trimmed and folded, blank ones left out.
std::vector<std::string> candidate_addresses(const Contact& contact) {
  std::vector<std::string> out;
  auto add = [&](std::string_view address) {
    std::string folded = fold(address);
    if (!folded.empty()) out.push_back(std::move(folded));
  };
  add(contact.email);
  for (const std::string& other : contact.other_emails) add(other);
  return out;
}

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
  for (;;) {
    std::string id = new_contact_id();
    bool taken = std::any_of(contacts.begin(), contacts.end(), [&](const Contact& c) { return c.id == id; });
    if (!taken) return id;
  }
}

bool contact_has_address(const Contact& contact, std::string_view address) {
  const std::string wanted = fold(address);
  for (const std::string& candidate : candidate_addresses(contact)) {
    if (candidate == wanted) return true;
  }
  return false;
}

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
  const std::string needle = fold(query);
  if (!needle.empty()) {
    std::erase_if(contacts, [&](const Contact& c) { return !contact_matches(c, needle); });
  }
  std::stable_sort(contacts.begin(), contacts.end(),
                   [](const Contact& a, const Contact& b) { return contact_order(a, b) < 0; });
  if (contacts.size() > limit) contacts.resize(limit);
  return contacts;
}

bool is_notable_address(std::string_view address) {
  std::string_view trimmed = trim(address);
  return !trimmed.empty() && trimmed.find('@') != std::string_view::npos;
}

bool note_in_contacts(std::vector<Contact>& contacts, const Correspondent& who) {
  if (!is_notable_address(who.address)) return false;
  const std::string_view name = trim(who.name);
  for (Contact& contact : contacts) {
    if (!contact_has_address(contact, who.address)) continue;
    if (contact.message_count != std::numeric_limits<std::uint32_t>::max()) ++contact.message_count;
    contact.last_seen = std::max(contact.last_seen, who.when);
    if (is_blank(contact.name) && !name.empty()) contact.name = std::string(name);
    return true;
  }
  Contact added;
  added.id = fresh_contact_id(contacts);
  added.name = std::string(name);
  added.email = std::string(trim(who.address));
  added.message_count = 1;
  added.last_seen = who.when;
  added.created_at = who.when;
  added.updated_at = who.when;
  contacts.push_back(std::move(added));
  return true;
}

}  // namespace tovra
