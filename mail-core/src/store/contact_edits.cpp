/*
 * Edits address books held in memory; loading and saving are left to the caller. put_contact
 * settles the id first, by taking over a contact that has the address or by drawing a fresh id,
 * then tidies the addresses and stores the record by id. merge_contacts_into compares two books by
 * address and gives a new id to an added contact whose id is in use.
 */
#include "store/contact_edits.hpp"

#include <algorithm>
#include <set>
#include <string>

#include "common/text.hpp"

namespace tovra {
namespace {

std::string given_or(const std::string& given, const std::string& kept) { return is_blank(given) ? kept : given; }

bool id_taken(const std::vector<Contact>& book, const std::string& id) {
  return std::any_of(book.begin(), book.end(), [&](const Contact& c) { return c.id == id; });
}

void tidy_addresses(Contact& contact) {
  contact.email = std::string(trim(contact.email));
  std::set<std::string> seen = {folded_address(contact.email)};
  std::vector<std::string> kept;
  for (std::string& other : contact.other_emails) {
    std::string folded = folded_address(other);
    if (folded.empty() || !seen.insert(std::move(folded)).second) continue;
    kept.push_back(std::move(other));
  }
  contact.other_emails = std::move(kept);
}

// A new contact for an address existing has already (see put_contact).
Contact take_over_contact(const Contact& existing, Contact submitted) {
  submitted.id = existing.id;
  submitted.created_at = existing.created_at;
  submitted.message_count = std::max(submitted.message_count, existing.message_count);
  submitted.last_seen = std::max(submitted.last_seen, existing.last_seen);
  submitted.favorite = submitted.favorite || existing.favorite;
  submitted.name = given_or(submitted.name, existing.name);
  submitted.company = given_or(submitted.company, existing.company);
  submitted.phone = given_or(submitted.phone, existing.phone);
  submitted.notes = given_or(submitted.notes, existing.notes);
  // Appended without looking for repeats, because put_contact runs tidy_addresses on the result.
  submitted.other_emails.push_back(existing.email);
  submitted.other_emails.insert(submitted.other_emails.end(), existing.other_emails.begin(),
                                existing.other_emails.end());
  return submitted;
}

}  // namespace

Contact put_contact(std::vector<Contact>& book, Contact submitted, std::int64_t now) {
  if (is_blank(submitted.id)) {
    auto known = std::find_if(book.begin(), book.end(),
                              [&](const Contact& c) { return contact_has_address(c, submitted.email); });
    if (known != book.end()) {
      submitted = take_over_contact(*known, std::move(submitted));
    } else {
      submitted.id = fresh_contact_id(book);
      submitted.created_at = now;
    }
  }
  tidy_addresses(submitted);
  submitted.updated_at = now;
  // After a takeover submitted carries the existing id, so this finds that contact and overwrites
  // it. A fresh id, or a given id that book lacks, finds nothing and is appended.
  auto same = std::find_if(book.begin(), book.end(), [&](const Contact& c) { return c.id == submitted.id; });
  if (same != book.end()) {
    *same = submitted;
  } else {
    book.push_back(submitted);
  }
  return submitted;
}

void merge_contacts_into(std::vector<Contact>& target, const std::vector<Contact>& current) {
  // Fixed before the loop, so contacts added here are not taken for target's own: two in current
  // that share an address unknown to target are both kept.
  const std::size_t own = target.size();
  for (const Contact& contact : current) {
    const bool known = !is_blank(contact.email) &&
                       std::any_of(target.begin(), target.begin() + static_cast<std::ptrdiff_t>(own),
                                   [&](const Contact& t) { return contact_has_address(t, contact.email); });
    if (known) continue;
    Contact added = contact;
    // Looks through target as grown so far, so an id repeated within current is replaced as well.
    if (id_taken(target, added.id)) added.id = fresh_contact_id(target);
    target.push_back(std::move(added));
  }
}

}  // namespace tovra
