#pragma once
// Letters a server has accepted, recorded the moment it says so: before
// QUIT, before the copy in Sent, so that no end of either program sends one
// again. An entry whose copy in Sent is still to be filed waits in
// <config dir>/outbox/accepted/ (sealed as it was queued, never listed as
// queued); every other accepted entry is removed at once.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "store/outbox.hpp"

namespace tovra {

inline constexpr const char* kAcceptedOutboxFolderName = "accepted";

// <config dir>/outbox/accepted.
std::filesystem::path accepted_outbox_folder(const std::filesystem::path& config_dir);

// Records that the server accepted entry id's letter, flushed to disk before
// it returns. Without a copy to file the entry is removed; with one it moves
// to outbox/accepted/ and the claim returned holds it there, so no other
// send pass files that copy too. Errors: the id check, "that message is no
// longer in the outbox", "could not record the sent message: {}".
Result<std::optional<OutboxClaim>> accept_outbox_entry(const std::filesystem::path& config_dir, std::string_view id,
                                                       bool sent_copy_pending);

// The ids of the accepted entries whose copy in Sent is still to be filed.
std::vector<std::string> accepted_outbox_ids(const std::filesystem::path& config_dir);

// Claims one of them without waiting; the errors of claim_outbox_entry.
Result<OutboxClaim> claim_accepted_entry(const std::filesystem::path& config_dir, std::string_view id);

// The accepted entry; none when it is gone or cannot be read (no key now).
std::optional<Entry> read_accepted_entry(const std::filesystem::path& config_dir, std::string_view id);

// Forgets it once its copy is filed (or cannot be); a missing file counts
// as removed. Errors: "could not clear the sent message's record: {}".
Status remove_accepted_entry(const std::filesystem::path& config_dir, std::string_view id);

}  // namespace tovra
