#pragma once
// One address-book contact, and one correspondent to be noted in the book.

#include <compare>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tovra {

struct Contact {
  std::string id;  // con_ identifier
  std::string name;
  std::string email;  // the main address, letter case as first seen
  std::vector<std::string> other_emails;
  std::string company;
  std::string phone;
  std::string notes;
  bool favorite = false;
  std::uint32_t message_count = 0;  // stops at its largest value
  std::int64_t last_seen = 0;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;  // changed by the user's edits, not by noting messages

  bool operator==(const Contact&) const = default;
};

// One message from or to address, with the display name seen for it and the
// message time in Unix seconds.
struct Correspondent {
  std::string name;
  std::string address;
  std::int64_t when = 0;
};

// An address as the book compares it: trimmed and ASCII lower-cased.
std::string folded_address(std::string_view address);

// The address, trimmed and ASCII lower-cased, equals the contact's email or
// one of its other addresses treated the same way; blank ones match nothing.
bool contact_has_address(const Contact& contact, std::string_view address);

// Favourites first, then the higher message count, then the ASCII lower-cased
// name and then email in byte order (a prefix first).
std::weak_ordering contact_order(const Contact& a, const Contact& b);

// The contacts whose lower-cased name, company or one of whose addresses holds
// the trimmed, lower-cased query (every contact for a blank query), stably
// sorted by contact_order and cut to limit.
std::vector<Contact> filter_contacts(std::vector<Contact> contacts, std::string_view query, std::uint32_t limit);

// Counts one message of each correspondent in contacts, in order: the first
// contact having the address gets count + 1 (saturating), a later last_seen
// and, when its name is blank, the trimmed name; otherwise a new contact is
// appended (and later correspondents with that address count on it).
// Correspondents whose trimmed address is empty or has no '@' change nothing;
// returns how many did change contacts. One pass over the book and one look-up
// per correspondent, so a window of mail costs what its correspondents and the
// book add up to, not their product.
std::size_t note_in_contacts(std::vector<Contact>& contacts, std::span<const Correspondent> people);

// A new con_ id that no contact of contacts has.
std::string fresh_contact_id(const std::vector<Contact>& contacts);

// True when note_in_contacts would count this correspondent at all.
bool is_notable_address(std::string_view address);

}  // namespace tovra
