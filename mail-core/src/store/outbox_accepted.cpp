/*
 * Takes a letter the server has accepted out of the send queue, either deleting its entry or
 * moving it to a subfolder where it waits for its Sent copy. Acceptance locks the waiting copy's
 * claim file first, then renames the entry under the entry's own lock and flushes the folders, so
 * the claim is held before the entry can be seen there. Later passes list the waiting ids, claim
 * one, read it and remove it once it is dealt with. The file names are the only state shared
 * between those steps.
 */
#include "store/outbox_accepted.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "store/durable_file.hpp"
#include "store/outbox_entry_lock.hpp"
#include "store/replace_file.hpp"

namespace tovra {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kJson = ".json";

fs::path accepted_file(const fs::path& config_dir, std::string_view id) {
  return accepted_outbox_folder(config_dir) / (std::string(id) + std::string(kJson));
}

fs::path accepted_claim_file(const fs::path& config_dir, std::string_view id) {
  return accepted_outbox_folder(config_dir) / (std::string(id) + ".claim");
}

Error not_recorded(const std::string& reason) { return fail("could not record the sent message: " + reason); }

// Moves (or removes) the entry file under its lock, then flushes the
// folders' entries: the record stands once this returns.
Status move_or_remove(const fs::path& entry, const std::optional<fs::path>& target) {
  // The lock object lives to the end of the function, so its destructor finds the entry gone and
  // deletes the lock file too.
  auto lock = EntryLock::acquire(entry);
  if (!lock) return not_recorded(lock.error());
  // Checked only once the lock is held, since another holder may have moved or removed the entry
  // while this call waited.
  if (!something_at(entry)) return fail("that message is no longer in the outbox");
  // Either call is one atomic step: the entry is in the queue or out of it, never half written.
  // The rename keeps the bytes as they were.
  const int done = target ? std::rename(entry.c_str(), target->c_str()) : ::unlink(entry.c_str());
  if (done != 0) return not_recorded(system_error_text(errno));
  if (target) {
    // The folder that gains the name is flushed before the one that loses it.
    if (Status synced = sync_folder(target->parent_path()); !synced) return not_recorded(synced.error());
  }
  if (Status synced = sync_folder(entry.parent_path()); !synced) return not_recorded(synced.error());
  return {};
}

}  // namespace

fs::path accepted_outbox_folder(const fs::path& config_dir) {
  return outbox_folder(config_dir) / kAcceptedOutboxFolderName;
}

Result<std::optional<OutboxClaim>> accept_outbox_entry(const fs::path& config_dir, std::string_view id,
                                                       bool sent_copy_pending) {
  auto entry = outbox_entry_path(config_dir, id);
  if (!entry) return std::move(entry).take_error();
  std::optional<OutboxClaim> held;
  std::optional<fs::path> target;
  if (sent_copy_pending) {
    const fs::path folder = accepted_outbox_folder(config_dir);
    if (Status made = create_folder(folder); !made) return not_recorded(made.error());
    // Claimed before it appears there, so no other pass takes the copy.
    const int fd = lock_file_at(accepted_claim_file(config_dir, id), /*wait=*/false);
    if (fd < 0) return not_recorded(system_error_text(errno));
    // From here held owns the descriptor, so every later return without it closes the file and
    // lets the lock go.
    held.emplace(OutboxClaim(std::string(id), fd));
    target = accepted_file(config_dir, id);
  }
  if (Status recorded = move_or_remove(*entry, target); !recorded) {
    // The claim file is deleted while held still has its lock, which is let go on return.
    if (target) remove_quietly(accepted_claim_file(config_dir, id));
    return std::move(recorded).take_error();
  }
  // What stood beside the queued entry goes with it, as for a delivery.
  remove_quietly(temporary_path_for(*entry));
  // This is the claim beside the queued entry, a different file from the one under accepted/ that
  // held keeps locked.
  remove_quietly(outbox_claim_path(config_dir, id));
  // Empty when no Sent copy is pending, so a caller must tell that success from an error.
  return held;
}

std::vector<std::string> accepted_outbox_ids(const fs::path& config_dir) {
  std::vector<std::string> ids;
  std::error_code ec;
  // A folder that was never created sets ec and gives an empty list; an error midway ends the loop
  // with the ids found so far.
  for (fs::directory_iterator it(accepted_outbox_folder(config_dir), ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& path = it->path();
    // Claim files share this folder, so a name counts only if it ends in .json and its stem passes
    // the id check.
    if (path.extension() == kJson && check_outbox_id(path.stem().string())) ids.push_back(path.stem().string());
  }
  return ids;
}

Result<OutboxClaim> claim_accepted_entry(const fs::path& config_dir, std::string_view id) {
  // The id becomes part of a file name, so it is checked before any path is built from it.
  if (Status checked = check_outbox_id(id); !checked) return std::move(checked).take_error();
  return claim_entry_file(id, accepted_file(config_dir, id), accepted_claim_file(config_dir, id));
}

std::optional<Entry> read_accepted_entry(const fs::path& config_dir, std::string_view id) {
  if (!check_outbox_id(id)) return std::nullopt;
  return read_outbox_entry(accepted_file(config_dir, id));
}

Status remove_accepted_entry(const fs::path& config_dir, std::string_view id) {
  if (Status checked = check_outbox_id(id); !checked) return checked;
  const fs::path file = accepted_file(config_dir, id);
  // An entry that is already gone counts as success, so the call can be repeated.
  if (::unlink(file.c_str()) != 0 && errno != ENOENT) {
    return fail("could not clear the sent message's record: " + system_error_text(errno));
  }
  // The claim goes last: a stop between the two steps leaves a claim without an entry, which
  // sweep_outbox_leftovers clears.
  remove_quietly(accepted_claim_file(config_dir, id));
  return {};
}

}  // namespace tovra
