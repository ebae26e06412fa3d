#include "message/drafts/recipient_check.hpp"

#include "common/text.hpp"
#include "sanitize/shown_text.hpp"

namespace tovra {

std::optional<std::string> address_problem(std::string_view address) {
  // Shown with the control characters spelled out and bounded, so the
  // sentence itself stays on one line and says what was wrong.
  const std::string shown = "\"" + bound_shown_address(printable(address)) + "\" can't be used as an email address: ";
  if (has_control_character(address)) {
    return shown + "it contains a line break, tab or other control character.";
  }
  if (address.size() > kMaxAddressBytes || is_cut_address(address)) {
    return shown + "it is longer than mail servers accept.";
  }
  return std::nullopt;
}

Status check_recipient_addresses(const Draft& draft) {
  for (const auto* list : {&draft.to, &draft.cc, &draft.bcc}) {
    for (const MessageContact& contact : *list) {
      if (auto problem = address_problem(trim(contact.address))) return fail(std::move(*problem));
    }
  }
  return {};
}

}  // namespace tovra
