/*
 * Formats a contact as one line of text; the address is trimmed only to test for blankness and
 * printed as stored.
 */
#include "message/contact.hpp"

#include "common/text.hpp"

namespace tovra {

std::string contact_display_text(const MessageContact& contact) {
  std::string_view name = trim(contact.name);
  if (name.empty()) return contact.address;
  if (trim(contact.address).empty()) return std::string(name);
  std::string out(name);
  out += " <";
  out += contact.address;
  out += '>';
  return out;
}

}  // namespace tovra
