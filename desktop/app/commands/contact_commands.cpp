// The address book's commands: suggestions for the composer, the contacts
// view's list and edits, the book's place, and filling it from the people in
// the cached mail.
//
// Every change is one locked load-change-save of the book, so the send
// command, folder synchronisation and tovramail never undo it. These run on
// the main thread: the cache is read through the state's reader, never the
// connection a synchronisation holds while it stores a window.

#include <algorithm>
#include <system_error>

#include "commands/chosen_path.hpp"
#include "commands/command_body.hpp"
#include "commands/record_argument.hpp"
#include "common/text.hpp"
#include "common/utf8.hpp"
#include "engine/cache/contacts.hpp"
#include "message/contact_json.hpp"
#include "store/account_store.hpp"
#include "store/contact_edits.hpp"
#include "store/contacts.hpp"
#include "store/contacts_json.hpp"
#include "store/log.hpp"
#include "store/store_io.hpp"

namespace tovra::desktop {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kSuggestions = 8;
constexpr std::uint32_t kListed = 2000;
constexpr std::uint32_t kHarvested = 5000;

json::Value text_of(const fs::path& path) { return json::Value(to_valid_utf8(path.string())); }

// Address-book people first; the cache is asked only for what is missing,
// and never for an address already suggested.
Result<json::Value> find_contacts(CommandContext& call) {
  const std::string needle = call.args.text("needle");
  std::vector<MessageContact> found;
  if (trim(needle).size() < 2) return serialize_message_contacts(found);
  for (const Contact& contact : search_contacts(call.state->config_dir, needle, kSuggestions)) {
    found.push_back({contact.name, contact.email});
  }
  if (found.size() >= kSuggestions) return serialize_message_contacts(found);
  auto cached =
      call.state->read_cache([&](CacheConnection& cache) { return suggest_contacts(cache, needle, kSuggestions); });
  if (!cached) return std::move(cached).take_error();
  for (MessageContact& person : *cached) {
    if (found.size() >= kSuggestions) break;
    const std::string folded = ascii_lower(person.address);
    bool listed = std::any_of(found.begin(), found.end(),
                              [&](const MessageContact& f) { return ascii_lower(f.address) == folded; });
    if (!listed) found.push_back(std::move(person));
  }
  return serialize_message_contacts(found);
}

Result<json::Value> list_contacts(CommandContext& call) {
  json::Value list = json::Value::array();
  for (const Contact& contact :
       search_contacts(call.state->config_dir, call.args.optional_text("needle").value_or(""), kListed)) {
    list.push_back(serialize_contact(contact));
  }
  return list;
}

Result<json::Value> save_contact(CommandContext& call) {
  auto contact = read_record_argument("save_contact", "contact", call.args.record("contact"), read_contact);
  if (!contact) return std::move(contact).take_error();
  if (is_blank(contact->email) && is_blank(contact->name)) return fail("a contact needs at least a name or an address");
  const auto& config_dir = call.state->config_dir;
  Contact stored;
  Status saved = update_contacts(config_dir, resolve_contacts_path(config_dir), [&](std::vector<Contact>& book) {
    stored = put_contact(book, std::move(contact).value(), unix_now());
    return Status{};
  });
  if (!saved) return std::move(saved).take_error();
  return serialize_contact(stored);
}

Result<json::Value> delete_contact(CommandContext& call) {
  const std::string id = call.args.text("id");
  const auto& config_dir = call.state->config_dir;
  Status saved = update_contacts(config_dir, resolve_contacts_path(config_dir), [&](std::vector<Contact>& book) {
    std::erase_if(book, [&](const Contact& c) { return c.id == id; });
    return Status{};
  });
  if (!saved) return std::move(saved).take_error();
  return json::Value(nullptr);
}

Result<json::Value> contacts_file_path(CommandContext& call) {
  return text_of(resolve_contacts_path(call.state->config_dir));
}

// The book goes to the new place (merged into a book already there), and only
// then does the setting follow it; the old file stays as it was. The book
// never lands on another of the program's files (update_contacts).
Result<json::Value> move_contacts(CommandContext& call) {
  auto chosen = chosen_path(call, "path", "the address book");
  if (!chosen) return std::move(chosen).take_error();
  const fs::path& given = *chosen;
  const auto& config_dir = call.state->config_dir;
  const fs::path current = resolve_contacts_path(config_dir);
  std::error_code ec;
  const fs::path target = fs::is_directory(given, ec) ? given / kContactsFileName : given;
  const std::vector<Contact> book = load_contacts(current);
  const bool onto_another = target != current && fs::exists(target, ec);
  Status written = update_contacts(config_dir, target, [&](std::vector<Contact>& there) {
    if (onto_another) {
      merge_contacts_into(there, book);
    } else {
      there = book;
    }
    return Status{};
  });
  if (!written) return std::move(written).take_error();
  Status pointed = update_config(
      config_dir,
      [&](ConfigFile& config) {
        config.settings.contacts_path = target.string();
        config.version = 1;
        return Status{};
      },
      IfUnreadable::refuse);
  if (!pointed) return std::move(pointed).take_error();
  append_log(config_dir, "Address book moved to " + target.string());
  return text_of(target);
}

// Everyone the cache has seen, counted in the book as the synchronisation
// counts a sender, in one load-change-save however many there are. The
// accounts' own addresses are left out.
Result<json::Value> harvest_contacts(CommandContext& call) {
  const auto& config_dir = call.state->config_dir;
  auto cached = call.state->read_cache([](CacheConnection& cache) { return suggest_contacts(cache, "", kHarvested); });
  if (!cached) return std::move(cached).take_error();
  std::vector<MessageContact> seen = std::move(cached).value();
  auto accounts = load_accounts_or_problem(config_dir);
  if (!accounts) return std::move(accounts).take_error();
  std::vector<std::string> own;
  for (const Account& account : *accounts) own.push_back(ascii_lower(account.email));

  const std::int64_t now = unix_now();
  std::vector<Correspondent> people;
  for (MessageContact& person : seen) {
    if (std::find(own.begin(), own.end(), ascii_lower(person.address)) != own.end()) continue;
    people.push_back({std::move(person.name), std::move(person.address), now});
  }
  std::size_t added = 0;
  if (!people.empty()) {
    Status noted = update_contacts(config_dir, resolve_contacts_path(config_dir), [&](std::vector<Contact>& book) {
      const std::size_t before = book.size();
      note_in_contacts(book, people);
      added = book.size() - before;
      return Status{};
    });
    if (!noted) return std::move(noted).take_error();
  }
  append_log(config_dir, "Added " + std::to_string(added) + " contact(s) from your mail");
  return json::Value(added);
}

}  // namespace

void add_contact_commands(CommandBodies& bodies) {
  bodies.emplace("find_contacts", find_contacts);
  bodies.emplace("list_contacts", list_contacts);
  bodies.emplace("save_contact", save_contact);
  bodies.emplace("delete_contact", delete_contact);
  bodies.emplace("contacts_file_path", contacts_file_path);
  bodies.emplace("move_contacts", move_contacts);
  bodies.emplace("harvest_contacts", harvest_contacts);
}

}  // namespace tovra::desktop
