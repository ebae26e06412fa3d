#include "store/contacts.hpp"

#include <algorithm>

#include "common/text.hpp"
#include "store/account_store.hpp"
#include "store/chosen_destination.hpp"
#include "store/contacts_json.hpp"
#include "store/log.hpp"
#include "store/replace_file.hpp"
#include "store/seal.hpp"
#include "store/sealing_key.hpp"
#include "store/store_io.hpp"

namespace tovra {
namespace fs = std::filesystem;

namespace {

// Whether the file at path is (or was) an address book, so that replacing it
// loses nothing the user keeps elsewhere: the book's own name, an empty file,
// an envelope labelled as an address book, or a JSON object with a "contacts"
// key. Another sealed kind (accounts.json, say) is not one, even though its
// record would read as an empty book.
bool looks_like_address_book(const fs::path& path, const std::optional<std::string>& bytes) {
  if (path.filename() == kContactsFileName) return true;
  if (!bytes) return false;
  if (bytes->empty()) return true;
  if (auto envelope = deserialize_sealed(*bytes)) return envelope->app == kContactsLabel;
  auto parsed = json::parse_strict(*bytes);
  return parsed && parsed->is_object() && parsed->contains("contacts");
}

// A sealed book whose key is missing is refused before a new key is made: the
// new key could never open it.
Status key_can_open(const fs::path& path, const std::string& bytes) {
  auto key_path = sealing_key_path();
  if (!key_path) return std::move(key_path).take_error();
  std::error_code ec;
  if (fs::exists(*key_path, ec) || !holds_sealed_text(bytes)) return {};
  return fail("the sealing key " + key_path->string() + " is missing, and " + path.string() +
              " is sealed with it; restore the key file (a new key could never open it)");
}

// Reads the book for a change under its lock. The sealing key is checked
// before the book is judged, so a lost or broken key never makes a good book
// look damaged. An unreadable book is kept aside first; a file that is no
// address book is refused.
Result<std::vector<Contact>> load_for_change(const fs::path& config_dir, const fs::path& path) {
  auto bytes = read_regular_file(path);
  if (bytes && bytes->has_value()) {
    if (auto openable = key_can_open(path, **bytes); !openable) return std::move(openable).take_error();
  }
  if (auto ready = ready_to_seal(config_dir); !ready) return std::move(ready).take_error();
  std::optional<std::string> content;
  std::string reason;
  if (bytes) {
    if (!bytes->has_value()) return std::vector<Contact>{};
    content = std::move(**bytes);
    if (content->empty()) return std::vector<Contact>{};
    auto contacts = parse_contacts_bytes(*content);
    if (contacts && looks_like_address_book(path, content)) return contacts;
    reason = contacts ? "no contacts list" : contacts.error();
  } else {
    reason = bytes.error();
  }
  if (!looks_like_address_book(path, content)) {
    return fail(path.string() + " is not an address book; it was left as it is (choose another place for the "
                                "address book)");
  }
  auto aside = keep_damaged_aside(config_dir, path, reason);
  if (!aside) return std::move(aside).take_error();
  return std::vector<Contact>{};
}

}  // namespace

fs::path resolve_contacts_path(const fs::path& config_dir) {
  const std::string chosen(trim(load_settings(config_dir).contacts_path));
  if (chosen.empty()) return config_dir / kContactsFileName;
  std::error_code ec;
  if (fs::is_directory(chosen, ec)) return fs::path(chosen) / kContactsFileName;
  return fs::path(chosen);
}

std::vector<Contact> load_contacts(const fs::path& path) {
  auto bytes = read_regular_file(path);
  if (!bytes || !bytes->has_value()) return {};
  auto contacts = parse_contacts_bytes(**bytes);
  if (!contacts) return {};
  return std::move(contacts).value();
}

Status update_contacts(const fs::path& config_dir, const fs::path& path,
                       const std::function<Status(std::vector<Contact>&)>& change) {
  // A book placed elsewhere in the settings can point anywhere: never at a
  // relative place, a pipe or device, nor another of the program's files.
  if (path != config_dir / kContactsFileName) {
    if (auto full = require_full_path(path, "the address book"); !full) return full;
    if (auto fit = check_destination(config_dir, path, OwnFilesExcept{.address_book = true}); !fit) return fit;
  }
  if (auto made = create_folder(path.parent_path()); !made) return made;
  auto lock = FileLock::acquire(lock_path_for(path));
  if (!lock) return std::move(lock).take_error();
  auto contacts = load_for_change(config_dir, path);
  if (!contacts) return std::move(contacts).take_error();
  const std::vector<Contact> before = *contacts;
  if (auto changed = change(*contacts); !changed) return changed;
  // A book that is there and that the change left as it was is not sealed
  // and written again. (One that was missing or kept aside is written.)
  std::error_code ec;
  if (*contacts == before && fs::exists(path, ec)) return {};
  return write_sealed_while_locked(path, kContactsLabel, json::compact(serialize_book(*contacts)));
}

Status write_contacts_file(const fs::path& config_dir, const fs::path& path, const std::vector<Contact>& contacts) {
  return update_contacts(config_dir, path, [&](std::vector<Contact>& stored) -> Status {
    stored = contacts;
    return {};
  });
}

Status note_correspondent(const fs::path& config_dir, const fs::path& path, std::string_view name,
                          std::string_view address, std::int64_t when) {
  const Correspondent who{std::string(name), std::string(address), when};
  return note_correspondents(config_dir, path, std::span<const Correspondent>(&who, 1));
}

Status note_correspondents(const fs::path& config_dir, const fs::path& path,
                           std::span<const Correspondent> correspondents) {
  bool any = std::any_of(correspondents.begin(), correspondents.end(),
                         [](const Correspondent& who) { return is_notable_address(who.address); });
  if (!any) return {};
  Status updated = update_contacts(config_dir, path, [&](std::vector<Contact>& contacts) -> Status {
    note_in_contacts(contacts, correspondents);
    return {};
  });
  // The callers carry on without the book (mail still goes out and comes
  // in), so the log is where a full disk or a lost key shows.
  if (!updated) append_log(config_dir, "Could not update the address book " + path.string() + ": " + updated.error());
  return updated;
}

std::vector<Contact> search_contacts(const fs::path& config_dir, std::string_view query, std::uint32_t limit) {
  return filter_contacts(load_contacts(resolve_contacts_path(config_dir)), query, limit);
}

}  // namespace tovra
