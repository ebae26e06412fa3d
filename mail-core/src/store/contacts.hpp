#pragma once
// The address book: one sealed file, contacts.json in the configuration
// directory unless the contacts_path setting moves it.
//
// Readers never fail: a missing or unreadable book reads as empty. Every
// change is one load-change-save under the book's lock. Before a write, an
// existing address book that cannot be read is kept aside as
// "<name>.damaged-<unix seconds>" and logged; a file at the chosen place that
// is not an address book at all is never replaced. config_dir names the log
// and the sealing-key check; path is where the book lives.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "store/contact_record.hpp"

namespace tovra {

inline constexpr const char* kContactsFileName = "contacts.json";

// The trimmed contacts_path setting (contacts.json inside it when it names a
// folder), else <config dir>/contacts.json.
std::filesystem::path resolve_contacts_path(const std::filesystem::path& config_dir);

// The contacts at path in stored order; empty when missing or unreadable.
std::vector<Contact> load_contacts(const std::filesystem::path& path);

// One load-change-save of the book at path under its lock; change may refuse
// with an error and then nothing is written. A path other than the default
// must be a full one, and a folder, pipe or device there, or another of the
// program's own files, is refused (check_destination). Errors: those,
// the folder's creation (the system's text), sealing, replacing, "could not
// keep the unreadable {} aside: {}", "{} is not an address book; it was left
// as it is (choose another place for the address book)".
Status update_contacts(const std::filesystem::path& config_dir, const std::filesystem::path& path,
                       const std::function<Status(std::vector<Contact>&)>& change);

// Replaces the book at path with exactly contacts, in order.
Status write_contacts_file(const std::filesystem::path& config_dir, const std::filesystem::path& path,
                           const std::vector<Contact>& contacts);

// Counts one message from or to address at time when (see note_in_contacts).
// A blank address or one without '@' reads and writes nothing.
Status note_correspondent(const std::filesystem::path& config_dir, const std::filesystem::path& path,
                          std::string_view name, std::string_view address, std::int64_t when);

// The same for many messages at once, in order, in one load-change-save. A
// failure is also logged: "Could not update the address book {path}: {}".
Status note_correspondents(const std::filesystem::path& config_dir, const std::filesystem::path& path,
                           std::span<const Correspondent> correspondents);

// The contacts of the book at resolve_contacts_path(config_dir) matching
// query, in contact order, at most limit of them.
std::vector<Contact> search_contacts(const std::filesystem::path& config_dir, std::string_view query,
                                     std::uint32_t limit);

}  // namespace tovra
