#include "message/drafts/recipient_check.hpp"

#include "common/text.hpp"

namespace tovra {

std::optional<std::string> control_character_problem(std::string_view address) {
  if (!has_control_character(address)) return std::nullopt;
  // Shown with the control characters spelled out, so the sentence itself
  // stays on one line and says what was wrong.
  return "\"" + printable(address) +
         "\" can't be used as an email address: it contains a line break, tab or other control character.";
}

Status check_recipient_addresses(const Draft& draft) {
  for (const auto* list : {&draft.to, &draft.cc, &draft.bcc}) {
    for (const MessageContact& contact : *list) {
      if (auto problem = control_character_problem(trim(contact.address))) return fail(std::move(*problem));
    }
  }
  return {};
}

}  // namespace tovra
