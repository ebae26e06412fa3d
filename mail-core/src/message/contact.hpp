#pragma once
// A name and an address taken from a message header: the element of every
// address list of a message summary, an opened message, a draft and a year
// archive's index.

#include <string>

namespace tovra {

struct MessageContact {
  std::string name;     // display name; empty when the header gave none
  std::string address;  // e-mail address

  bool operator==(const MessageContact&) const = default;
};

// How a contact is shown in attributions, forward headers and PDF pages: the
// address alone when the name is blank, the name alone when the address is
// (a bounce's sender), else "Name <address>" with the name trimmed.
std::string contact_display_text(const MessageContact& contact);

}  // namespace tovra
