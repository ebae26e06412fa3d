/*
 * Files the Sent copies of accepted letters and drops each accepted record afterwards. The send
 * pass files its own letter's copy directly, while the leftover loop claims, reads and decodes
 * each older record first, and both meet in one function that files, then forgets.
 */
#include "engine/passes/accepted_copies.hpp"

#include "common/base64.hpp"
#include "engine/passes/sent_copy.hpp"
#include "store/account_store.hpp"
#include "store/log.hpp"
#include "store/outbox_accepted.hpp"

namespace tovra {
namespace {

// A failed removal is only logged, because the letter has already left.
void forget(const std::filesystem::path& config_dir, std::string_view id) {
  if (Status removed = remove_accepted_entry(config_dir, id); !removed) {
    append_log(config_dir, "Sent, but " + removed.error());
  }
}

}  // namespace

void file_accepted_copy(AppState& state, const Account& account, std::string_view id, std::string_view raw,
                        const PassOptions& options, bool left_by_earlier_pass) {
  if (needs_sent_copy(account)) {
    if (left_by_earlier_pass) file_sent_copy_unless_filed(state, account, raw, options);
    else file_sent_copy(state, account, raw, options);
  }
  forget(state.config_dir, id);
}

void file_left_sent_copies(AppState& state, const PassOptions& options) {
  const std::filesystem::path& config_dir = state.config_dir;
  for (const std::string& id : accepted_outbox_ids(config_dir)) {
    // A local of the loop body, so the claim is still held while the copy is filed and the record
    // removed.
    Result<OutboxClaim> claim = claim_accepted_entry(config_dir, id);
    if (!claim) continue;  // another pass files it, or it is done
    std::optional<Entry> entry = read_accepted_entry(config_dir, id);
    if (!entry) continue;  // sealed under a key that is not here now
    Result<Account> account = find_account(config_dir, entry->meta.account_id);
    if (!account) {
      // A failed lookup alone does not prove the account gone; with unreadable settings the record
      // stays for a later pass.
      if (!config_problem(config_dir)) forget(config_dir, id);  // no account, no Sent folder
      continue;
    }
    if (account->paused) continue;
    Result<std::string> raw = base64_decode(entry->raw);
    if (!raw) {
      forget(config_dir, id);
      continue;
    }
    AppState command = for_command(state);
    file_accepted_copy(command, *account, id, *raw, sharing_deadline(options, command.connections),
                       /*left_by_earlier_pass=*/true);
  }
}

bool has_left_sent_copies(const std::filesystem::path& config_dir) {
  return !accepted_outbox_ids(config_dir).empty();
}

}  // namespace tovra
