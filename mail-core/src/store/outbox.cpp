#include "store/outbox.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <utility>

#include "common/base64.hpp"
#include "store/ids.hpp"
#include "store/log.hpp"
#include "store/outbox_entry_lock.hpp"
#include "store/outbox_json.hpp"
#include "store/replace_file.hpp"
#include "store/seal.hpp"
#include "store/sealing_key.hpp"

namespace tovra {
namespace fs = std::filesystem;

namespace {

const char* const kNoLongerQueued = "that message is no longer in the outbox";
constexpr std::string_view kMisnamedEntry =
    "this queued message's file name is not an outbox message id, so it was moved to outbox/damaged";

fs::path entry_file(const fs::path& config_dir, std::string_view id) {
  return outbox_folder(config_dir) / (std::string(id) + ".json");
}

Status write_entry_while_locked(const fs::path& path, const Entry& entry) {
  return write_sealed_while_locked(path, kOutboxLabel, json::compact(serialize_entry(entry)));
}

// Reads the entry of id, changes its metadata and writes it back, all under
// the entry's lock, so raw passes through untouched.
template <class Change>
Result<Queued> rewrite_entry(const fs::path& config_dir, std::string_view id, Change change) {
  auto path = outbox_entry_path(config_dir, id);
  if (!path) return std::move(path).take_error();
  // Without an entry (or without an outbox yet) there is nothing to lock.
  if (!something_at(*path)) return fail(kNoLongerQueued);
  if (auto ready = ready_to_seal(config_dir); !ready) return std::move(ready).take_error();
  auto lock = EntryLock::acquire(*path);
  if (!lock) return std::move(lock).take_error();
  std::optional<Entry> entry = read_outbox_entry(*path);
  if (!entry) return fail(kNoLongerQueued);
  change(entry->meta);
  if (auto written = write_entry_while_locked(*path, *entry); !written) return std::move(written).take_error();
  return entry->meta;
}


}  // namespace

fs::path outbox_folder(const fs::path& config_dir) { return config_dir / kOutboxFolderName; }

fs::path damaged_outbox_folder(const fs::path& config_dir) {
  return outbox_folder(config_dir) / kDamagedOutboxFolderName;
}

Status check_outbox_id(std::string_view id) {
  if (has_identifier_shape(kOutboxIdPrefix, id)) return {};
  return fail("\"" + std::string(id) + "\" is not an outbox message id");
}

Result<fs::path> outbox_entry_path(const fs::path& config_dir, std::string_view id) {
  if (auto checked = check_outbox_id(id); !checked) return std::move(checked).take_error();
  return entry_file(config_dir, id);
}

Status write_outbox_entry(const fs::path& config_dir, const Entry& entry) {
  auto path = outbox_entry_path(config_dir, entry.meta.id);
  if (!path) return std::move(path).take_error();
  if (auto made = create_folder(path->parent_path()); !made) return made;
  if (auto ready = ready_to_seal(config_dir); !ready) return ready;
  auto lock = EntryLock::acquire(*path);
  if (!lock) return std::move(lock).take_error();
  return write_entry_while_locked(*path, entry);
}

std::optional<Entry> read_outbox_entry(const fs::path& path) {
  auto bytes = read_regular_file(path);
  if (!bytes || !bytes->has_value()) return std::nullopt;
  auto entry = parse_outbox_bytes(**bytes);
  if (!entry) return std::nullopt;
  return std::move(entry).value();
}

std::vector<Queued> load_outbox(const fs::path& config_dir) {
  std::vector<Queued> listed;
  std::error_code ec;
  fs::directory_iterator it(outbox_folder(config_dir), ec);
  if (ec) return listed;
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    const fs::path& path = it->path();
    // Exactly "json": leftover *.json.tmp files and *.JSON names are not entries.
    if (path.extension() != ".json") continue;
    // No command could name a file whose name is no id: it counts as damaged.
    if (!check_outbox_id(path.stem().string())) continue;
    if (auto entry = read_outbox_entry(path)) listed.push_back(std::move(entry->meta));
  }
  std::stable_sort(listed.begin(), listed.end(),
                   [](const Queued& a, const Queued& b) { return a.queued_at < b.queued_at; });
  return listed;
}

Result<Queued> queue_message(const fs::path& config_dir, std::string_view account_id, std::string_view account_name,
                             std::string_view subject, const std::vector<std::string>& to, std::string_view raw,
                             bool automatic, std::int64_t now) {
  Entry entry;
  entry.meta.account_id = std::string(account_id);
  entry.meta.account_name = std::string(account_name);
  entry.meta.subject = std::string(subject);
  entry.meta.to = to;
  entry.meta.queued_at = now;
  entry.meta.next_attempt_at = now;
  entry.meta.automatic = automatic;
  entry.raw = base64_encode(raw);

  const fs::path folder = outbox_folder(config_dir);
  if (auto made = create_folder(folder); !made) return std::move(made).take_error();
  if (auto ready = ready_to_seal(config_dir); !ready) return std::move(ready).take_error();
  for (;;) {
    entry.meta.id = new_outbox_id();
    const fs::path path = entry_file(config_dir, entry.meta.id);
    auto lock = EntryLock::acquire(path);
    if (!lock) return std::move(lock).take_error();
    // A new entry never replaces another: should the other program have made
    // the same id in the same nanosecond, draw a new one.
    if (something_at(path)) continue;
    if (auto written = write_entry_while_locked(path, entry); !written) return std::move(written).take_error();
    return entry.meta;
  }
}

Result<Queued> reset_queued_entry(const fs::path& config_dir, std::string_view id, std::int64_t now) {
  return rewrite_entry(config_dir, id, [&](Queued& meta) { apply_reset(meta, now); });
}

Result<Queued> record_send_failure(const fs::path& config_dir, std::string_view id, std::string error,
                                   std::int64_t now) {
  return rewrite_entry(config_dir, id, [&](Queued& meta) { apply_send_failure(meta, std::move(error), now); });
}

Status delete_outbox_entry(const fs::path& config_dir, std::string_view id) {
  auto path = outbox_entry_path(config_dir, id);
  if (!path) return std::move(path).take_error();
  if (!something_at(*path)) return {};
  auto lock = EntryLock::acquire(*path);
  if (!lock) return fail_again(lock, "could not clear the outbox entry: " + lock.error());
  if (::unlink(path->c_str()) != 0 && errno != ENOENT) {
    return fail("could not clear the outbox entry: " + system_error_text(errno));
  }
  // The files beside it go too (the lock file with the lock), so delivered
  // messages leave nothing behind. A process that still waits on them finds
  // the entry gone once it gets them.
  remove_quietly(temporary_path_for(*path));
  remove_quietly(outbox_claim_path(config_dir, id));
  return {};
}

Status discard_outbox_entry(const fs::path& config_dir, std::string_view id) {
  Result<OutboxClaim> claim = claim_outbox_entry(config_dir, id);
  if (!claim) {
    // Gone already (sent or discarded meanwhile): what was asked for is done.
    if (auto path = outbox_entry_path(config_dir, id); path && !something_at(*path)) return {};
    return std::move(claim).take_error();
  }
  return delete_outbox_entry(config_dir, id);
}

std::size_t stall_account_entries(const fs::path& config_dir, std::string_view account_id, std::string_view reason) {
  std::size_t stalled = 0;
  for (const Queued& listed : load_outbox(config_dir)) {
    if (listed.account_id != account_id) continue;
    auto marked = rewrite_entry(config_dir, listed.id, [&](Queued& meta) {
      meta.stalled = true;
      meta.last_error = std::string(reason);
    });
    if (marked) ++stalled;
  }
  return stalled;
}

namespace {

// Moves the entry file at path into outbox/damaged/ under its lock and logs it.
Result<std::optional<fs::path>> move_entry_file_aside(const fs::path& config_dir, const fs::path& path,
                                                      std::string_view reason) {
  auto lock = EntryLock::acquire(path);
  if (!lock) return fail_again(lock, "could not move the outbox entry aside: " + lock.error());
  auto bytes = read_regular_file(path);
  if (bytes && !bytes->has_value()) return std::optional<fs::path>{};
  // Without a usable key every sealed entry looks unreadable: leave them all
  // in place until the key is back.
  if (bytes && holds_sealed_text(**bytes)) {
    if (auto key = load_sealing_key(); !key) return std::move(key).take_error();
  }
  const fs::path damaged = damaged_outbox_folder(config_dir);
  if (auto made = create_folder(damaged); !made) return fail_again(made, "could not move the outbox entry aside: " + made.error());
  fs::path target = damaged / path.filename();
  if (something_at(target)) target = damaged_name_for(target, unix_now());
  if (std::rename(path.c_str(), target.c_str()) != 0) {
    return fail("could not move the outbox entry aside: " + system_error_text(errno));
  }
  append_log(config_dir, "Moved an unreadable outbox entry aside: " + target.string() + " (" + std::string(reason) + ")");
  return std::optional<fs::path>(target);
}

}  // namespace

Result<std::optional<fs::path>> set_aside_outbox_entry(const fs::path& config_dir, std::string_view id,
                                                       std::string_view reason) {
  auto path = outbox_entry_path(config_dir, id);
  if (!path) return std::move(path).take_error();
  return move_entry_file_aside(config_dir, *path, reason);
}

namespace {

// A file that reads, but not as an entry. One sealed under a key that cannot
// be loaded now is not damaged: that is the key's fault, not the entry's.
bool is_damaged_entry_file(const fs::path& path) {
  auto bytes = read_regular_file(path);
  if (!bytes || !bytes->has_value()) return false;
  if (parse_outbox_bytes(**bytes)) return false;
  return !holds_sealed_text(**bytes) || load_sealing_key().ok();
}

template <class Visit>
void each_entry_file(const fs::path& config_dir, Visit visit) {
  std::error_code ec;
  for (fs::directory_iterator it(outbox_folder(config_dir), ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().extension() == ".json") visit(it->path());
  }
}

}  // namespace

std::vector<std::string> set_aside_undeliverable_outbox_entries(const fs::path& config_dir) {
  std::vector<std::pair<fs::path, std::string_view>> undeliverable;
  each_entry_file(config_dir, [&](const fs::path& path) {
    if (!check_outbox_id(path.stem().string())) {
      undeliverable.emplace_back(path, kMisnamedEntry);
    } else if (is_damaged_entry_file(path)) {
      undeliverable.emplace_back(path, kUnreadableOutboxEntry);
    }
  });
  std::vector<std::string> problems;
  for (const auto& [path, reason] : undeliverable) {
    std::optional<Entry> entry = read_outbox_entry(path);
    const std::string who = entry ? entry->meta.account_name : path.filename().string();
    auto moved = move_entry_file_aside(config_dir, path, reason);
    if (moved && !moved->has_value()) continue;  // removed meanwhile
    problems.push_back(who + ": " + (moved ? std::string(reason) : moved.error()));
  }
  return problems;
}

DamagedOutboxEntries find_damaged_outbox_entries(const fs::path& config_dir) {
  DamagedOutboxEntries damaged;
  each_entry_file(config_dir, [&](const fs::path& path) {
    damaged.in_outbox += !check_outbox_id(path.stem().string()) || is_damaged_entry_file(path) ? 1 : 0;
  });
  std::error_code ec;
  for (fs::directory_iterator it(damaged_outbox_folder(config_dir), ec), end; !ec && it != end; it.increment(ec)) {
    if (fs::is_regular_file(it->symlink_status(ec))) ++damaged.set_aside;
  }
  return damaged;
}

std::size_t count_unopened_outbox_entries(const fs::path& config_dir) {
  std::size_t unopened = 0;
  each_entry_file(config_dir, [&](const fs::path& path) {
    if (!check_outbox_id(path.stem().string())) return;
    auto bytes = read_regular_file(path);
    if (!bytes || !bytes->has_value() || parse_outbox_bytes(**bytes)) return;
    unopened += holds_sealed_text(**bytes) ? 1 : 0;
  });
  return unopened;
}

std::optional<std::string> unopened_outbox_problem(const fs::path& config_dir) {
  const std::size_t unopened = count_unopened_outbox_entries(config_dir);
  if (unopened == 0) return std::nullopt;
  Result<SealingKey> key = load_sealing_key();
  const std::string why = key ? std::string("they are sealed with another key") : key.error();
  return std::to_string(unopened) + (unopened == 1 ? " waiting message" : " waiting messages") +
         " could not be opened: " + why;
}

std::size_t count_damaged_outbox_entries(const fs::path& config_dir) {
  const DamagedOutboxEntries damaged = find_damaged_outbox_entries(config_dir);
  return damaged.in_outbox + damaged.set_aside;
}

fs::path damaged_outbox_entries_place(const fs::path& config_dir, const DamagedOutboxEntries& damaged) {
  return damaged.set_aside > 0 ? damaged_outbox_folder(config_dir) : outbox_folder(config_dir);
}

std::optional<std::string> outbox_problem(const fs::path& config_dir) {
  const fs::path folder = outbox_folder(config_dir);
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec == std::errc::no_such_file_or_directory) return std::nullopt;
  if (ec) return "could not read the outbox " + folder.string() + ": " + system_error_text(ec.value());
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return "could not read the outbox " + folder.string() + ": " + system_error_text(ec.value());
    if (it->path().extension() != ".json") continue;
    auto bytes = read_regular_file(it->path());
    if (!bytes) return bytes.error();
  }
  // Every delivery claims its entry with a file beside it, and removes it.
  if (::access(folder.c_str(), W_OK | X_OK) != 0) {
    return "could not write to the outbox " + folder.string() + ": " + system_error_text(errno);
  }
  return std::nullopt;
}

}  // namespace tovra
