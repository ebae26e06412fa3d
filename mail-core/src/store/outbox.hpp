#pragma once
// The outbox: one sealed file per queued message in <config dir>/outbox.
//
// Each change of an entry is a load-change-save under that entry's lock. An
// id is checked against the out_ identifier shape before it becomes a file
// name, so no id reaches outside the folder. Operations that depend on the
// clock take now (whole Unix seconds) and default to the system clock.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "store/outbox_record.hpp"
#include "store/store_io.hpp"

namespace tovra {

inline constexpr const char* kOutboxFolderName = "outbox";
// Where entries that could not be read or decoded are kept, inside the outbox.
inline constexpr const char* kDamagedOutboxFolderName = "damaged";
// Why a message whose account was removed cannot be sent.
inline constexpr std::string_view kAccountGone = "that account no longer exists";
// Why an entry whose file no longer reads as an entry was moved aside.
inline constexpr std::string_view kUnreadableOutboxEntry =
    "this queued message could not be read, so it was moved to outbox/damaged";

std::filesystem::path outbox_folder(const std::filesystem::path& config_dir);

// <config dir>/outbox/damaged.
std::filesystem::path damaged_outbox_folder(const std::filesystem::path& config_dir);

// Errors: "\"{}\" is not an outbox message id".
Status check_outbox_id(std::string_view id);

// <config dir>/outbox/<id>.json, for an id of the right shape.
Result<std::filesystem::path> outbox_entry_path(const std::filesystem::path& config_dir, std::string_view id);

// Seals entry and replaces the file of its id, creating the folder first.
Status write_outbox_entry(const std::filesystem::path& config_dir, const Entry& entry);

// The entry in the file at path; none for every failure.
std::optional<Entry> read_outbox_entry(const std::filesystem::path& path);

// The metadata of every readable entry whose file name is an outbox id,
// oldest first (stable by queued_at).
std::vector<Queued> load_outbox(const std::filesystem::path& config_dir);

// Queues raw (the message bytes) as a new entry, due at now.
Result<Queued> queue_message(const std::filesystem::path& config_dir, std::string_view account_id,
                             std::string_view account_name, std::string_view subject,
                             const std::vector<std::string>& to, std::string_view raw, bool automatic,
                             std::int64_t now = unix_now());

// A retry: due at now, attempts and error cleared, not stalled.
// Errors: the id check, "that message is no longer in the outbox", writing.
Result<Queued> reset_queued_entry(const std::filesystem::path& config_dir, std::string_view id,
                                  std::int64_t now = unix_now());

// One failed delivery at now, by the retry schedule.
// Errors: the id check, "that message is no longer in the outbox", writing.
Result<Queued> record_send_failure(const std::filesystem::path& config_dir, std::string_view id,
                                   std::string error, std::int64_t now = unix_now());

// Removes the entry (a missing file counts as removed) and its lock files.
// Errors: the id check, "could not clear the outbox entry: {}".
Status delete_outbox_entry(const std::filesystem::path& config_dir, std::string_view id);

// The user's discard: the entry is claimed first, like a delivery, so a
// message a send pass is handing to the server right now is not removed
// under it; then deleted. A missing entry counts as discarded. Errors: the id
// check, "that message is already being sent by another send pass", "could
// not claim the outbox entry: {}", "could not clear the outbox entry: {}".
Status discard_outbox_entry(const std::filesystem::path& config_dir, std::string_view id);

// Marks every entry of the account stalled with reason as its last error, so
// the outbox shows it as undeliverable until the user discards it; the send
// pass passes stalled entries over. Entries that vanish or cannot be
// rewritten meanwhile are left as they are. Returns how many were marked.
std::size_t stall_account_entries(const std::filesystem::path& config_dir, std::string_view account_id,
                                  std::string_view reason);

// Moves an entry that cannot be read or whose message cannot be decoded into
// outbox/damaged/ and logs it, instead of deleting what may be the user's only
// copy. Returns where it went; none when the entry was already gone.
// Errors: the id check, "could not move the outbox entry aside: {}".
Result<std::optional<std::filesystem::path>> set_aside_outbox_entry(const std::filesystem::path& config_dir,
                                                                    std::string_view id,
                                                                    std::string_view reason);

// Moves every *.json file in the outbox that can never be delivered into
// outbox/damaged/ and logs it: one whose name is not a well-formed id (it
// could never be claimed), and one that reads but not as an entry (damaged,
// or sealed under another key; not one whose key is missing now). Each is
// logged once, as it is moved. One "{account name or file name}: {reason}"
// per entry moved or not movable.
std::vector<std::string> set_aside_undeliverable_outbox_entries(const std::filesystem::path& config_dir);

// How many queued messages cannot be sent because their files are damaged:
// those in outbox/damaged/ and those in the outbox that the next send pass
// moves there (see above; a misnamed entry counts here even when it reads).
std::size_t count_damaged_outbox_entries(const std::filesystem::path& config_dir);

// The same, by where they are now: outbox/damaged/ exists only once a send
// pass has set one aside.
struct DamagedOutboxEntries {
  std::size_t in_outbox = 0;  // the next send pass sets them aside
  std::size_t set_aside = 0;  // in outbox/damaged/
};
DamagedOutboxEntries find_damaged_outbox_entries(const std::filesystem::path& config_dir);

// How many entries in the outbox are sealed under a key other than the one
// here (or while none is here): they wait, unlisted, until a send pass sets
// them aside. While a key is here they are also among the damaged in_outbox.
std::size_t count_unopened_outbox_entries(const std::filesystem::path& config_dir);

// Why entries wait that no send can open (their key is missing, or another
// one's), as one sentence with their number; none when there are none.
std::optional<std::string> unopened_outbox_problem(const std::filesystem::path& config_dir);

// The folder to look in: outbox/damaged/ once it holds any, else the outbox.
std::filesystem::path damaged_outbox_entries_place(const std::filesystem::path& config_dir,
                                                   const DamagedOutboxEntries& damaged);

// Removes what killed writers left in the outbox: the temporary file of an
// entry no live writer holds, and the lock files and claims of entries that
// are gone. A file a live writer or send pass holds is left to it. Returns
// how many files went.
std::size_t sweep_outbox_leftovers(const std::filesystem::path& config_dir);

// Why the outbox cannot be used, as one sentence naming the folder or file:
// the folder cannot be listed or written (no permission), or an entry cannot
// be read at all (not damaged: no permission, an input error). None when all
// is well or there is no outbox yet.
std::optional<std::string> outbox_problem(const std::filesystem::path& config_dir);

// Holds one entry for delivery: while a claim lives, no other claim of the
// same entry succeeds, in this program or the other, so one message is never
// delivered by two send passes. Released when destroyed.
class OutboxClaim {
 public:
  OutboxClaim(OutboxClaim&& other) noexcept;
  OutboxClaim& operator=(OutboxClaim&& other) noexcept;
  OutboxClaim(const OutboxClaim&) = delete;
  OutboxClaim& operator=(const OutboxClaim&) = delete;
  ~OutboxClaim();

  const std::string& id() const { return id_; }

 private:
  friend Result<OutboxClaim> claim_entry_file(std::string_view, const std::filesystem::path&,
                                              const std::filesystem::path&);
  friend Result<std::optional<OutboxClaim>> accept_outbox_entry(const std::filesystem::path&, std::string_view,
                                                                 bool);
  OutboxClaim(std::string id, int fd) : id_(std::move(id)), fd_(fd) {}
  std::string id_;
  int fd_ = -1;
};

// <config dir>/outbox/<id>.claim: the lock file of a claim (id already checked).
std::filesystem::path outbox_claim_path(const std::filesystem::path& config_dir, std::string_view id);

// Claims the entry without waiting. Errors: the id check, "that message is no
// longer in the outbox", "that message is already being sent by another send
// pass", "could not claim the outbox entry: {}".
Result<OutboxClaim> claim_outbox_entry(const std::filesystem::path& config_dir, std::string_view id);

// The claim of the file at entry (of id) through the lock file at claim,
// without waiting; the errors as above. For the outbox's own folders.
Result<OutboxClaim> claim_entry_file(std::string_view id, const std::filesystem::path& entry,
                                     const std::filesystem::path& claim);

}  // namespace tovra
