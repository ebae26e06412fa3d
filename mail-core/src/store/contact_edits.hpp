#pragma once
// The user's own edits of the address book, made on the book in memory by
// the contact commands inside one load-change-save: saving one contact, and
// merging the book into another when it moves.

#include <cstdint>
#include <vector>

#include "store/contact_record.hpp"

namespace tovra {

// Saves submitted into book at now (Unix seconds) and returns it as stored.
// A contact with a blank id is new. When the first contact of book that has
// its address exists, the new one takes it over: existing's id, creation
// time, the larger count and the later last_seen; a favourite stays one; what
// submitted gives wins and what it leaves blank keeps existing's value (name,
// company, phone, notes); no address is lost, existing's address and other
// addresses following submitted's as other addresses. Otherwise it gets a
// fresh con_ id, created at now. A contact with an id keeps it and its
// counts. Then the address is trimmed, other addresses that are blank or
// repeat the address or an earlier one (ignoring case) are dropped, and
// updated_at becomes now. The record replaces the contact with the same id in
// place, else it is appended.
Contact put_contact(std::vector<Contact>& book, Contact submitted, std::int64_t now);

// Appends to target, in current's order, each contact of current whose
// address no contact of target has (contacts without an address always). One
// whose id target uses already gets a fresh id. target's own contacts stay
// first, unchanged.
void merge_contacts_into(std::vector<Contact>& target, const std::vector<Contact>& current);

}  // namespace tovra
