// contacts: the shared address book, optionally filtered by a search text.

#include <iostream>

#include "common/text.hpp"
#include "commands/commands.hpp"
#include "output.hpp"
#include "store/contacts.hpp"
#include "store/contacts_json.hpp"
#include "text_format.hpp"
#include "workspace.hpp"

namespace tovra::cli {
namespace {

// Name and email are cut before they are padded, so each fills exactly 28 and 34 columns whatever
// its length. A contact that is no favorite gets a blank in place of the star, which keeps the
// names in line. The company comes last and is only cut.
std::string contact_line(const Contact& contact) {
  return std::string(contact.favorite ? "★" : " ") + " " + pad_right(truncate_to_width(contact.name, 28), 28) + " " +
         pad_right(truncate_to_width(contact.email, 34), 34) + " " + truncate_to_width(contact.company, 24);
}

}  // namespace

CliStatus run(const CommandContext& context, const ContactsCommand& command) {
  auto workspace = open_workspace(context.config_dir, context.connections, context.account_patience);
  if (!workspace) return std::move(workspace).take_error();
  const std::filesystem::path file = resolve_contacts_path(workspace.value()->config_dir);
  const std::vector<Contact> shown =
      filter_contacts(load_contacts(file), command.query.value_or(std::string()), command.limit);

  // The JSON answer is finished before the check for an empty list: no match there is a count of 0
  // with ok true and a successful return, unlike the text form.
  if (context.json) {
    JsonValue contacts = JsonValue::array();
    for (const Contact& contact : shown) contacts.push_back(JsonValue(serialize_contact(contact)));
    print_json(JsonValue{{"contacts", std::move(contacts)},
                         {"count", shown.size()},
                         {"file", file.string()},
                         {"ok", true}});
    return {};
  }
  if (shown.empty()) {
    // An empty query filters like an absent one, so it gets the empty-book sentence too.
    const bool asked = command.query && !command.query->empty();
    print_line(asked ? "Nobody matches that." : "The address book is empty. It fills up as you send and receive mail.");
    // The sentence is already printed, so the error has no message and carries only its kind.
    return CliError{"", ErrorKind::nothing};
  }
  for (const Contact& contact : shown) print_line(contact_line(contact));
  return {};
}

}  // namespace tovra::cli
