#include "engine/passes/deliver_outbox.hpp"

#include <optional>
#include <string>
#include <system_error>

#include "engine/passes/accepted_copies.hpp"
#include "engine/passes/send_message.hpp"
#include "engine/passes/sent_copy.hpp"
#include "oauth/access_token.hpp"
#include "store/account_store.hpp"
#include "common/base64.hpp"
#include "store/log.hpp"
#include "store/outbox.hpp"
#include "store/outbox_accepted.hpp"

namespace tovra {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kDamagedMessage =
    "this queued message is damaged and cannot be sent, so it was moved to outbox/damaged";

constexpr std::string_view kClaimedElsewhere = "that message is already being sent by another send pass";

bool is_due(const Queued& meta, std::int64_t now) { return !meta.stalled && meta.next_attempt_at <= now; }

bool entry_file_exists(const fs::path& config_dir, std::string_view id) {
  auto path = outbox_entry_path(config_dir, id);
  std::error_code ec;
  return path.ok() && fs::exists(fs::symlink_status(*path, ec));
}

std::string join_recipients(const std::vector<std::string>& to) {
  std::string joined;
  for (const std::string& address : to) {
    if (!joined.empty()) joined += ", ";
    joined += address;
  }
  return joined;
}

class Delivery {
 public:
  Delivery(AppState& state, const PassOptions& options, std::int64_t now)
      : state_(state), config_dir_(state.config_dir), options_(options), now_(now) {}

  void entry(const Queued& listed);
  SendReport take() { return std::move(report_); }

 private:
  void deliver(const Queued& meta, const Account& account, const std::string& raw);
  void set_aside(const Queued& meta, std::string_view account_name, std::string_view reason);
  void failed(const Queued& meta, const std::string& account_name, const std::string& failure, bool may_give_up);

  AppState& state_;
  const fs::path& config_dir_;
  const PassOptions& options_;
  const std::int64_t now_;
  SendReport report_;
};

void Delivery::entry(const Queued& listed) {
  if (!is_due(listed, now_)) {
    ++report_.waiting;
    return;
  }
  Result<OutboxClaim> claim = claim_outbox_entry(config_dir_, listed.id);
  if (!claim) {
    // Still queued: another pass is delivering it. Gone: delivered or
    // discarded since the outbox was listed. Anything else (no permission
    // to claim it) is a failure with its reason, never a silent wait.
    if (!entry_file_exists(config_dir_, listed.id)) return;
    if (claim.error() == kClaimedElsewhere) {
      ++report_.waiting;
    } else {
      ++report_.failed;
      report_.problems.push_back(listed.account_name + ": " + claim.error());
    }
    return;
  }

  // Read again under the claim: another pass may have tried it meanwhile.
  auto path = outbox_entry_path(config_dir_, listed.id);
  std::optional<Entry> entry = path ? read_outbox_entry(*path) : std::nullopt;
  if (!entry) {
    if (entry_file_exists(config_dir_, listed.id)) set_aside(listed, listed.account_name, kUnreadableOutboxEntry);
    return;
  }
  const Queued& meta = entry->meta;
  if (!is_due(meta, now_)) {
    ++report_.waiting;
    return;
  }

  Result<Account> account = find_account(config_dir_, meta.account_id);
  if (!account) {
    // Accounts that cannot be read are not gone: nothing is counted against
    // the message, and the reason is reported.
    if (std::optional<Error> problem = config_problem(config_dir_)) {
      ++report_.failed;
      report_.problems.push_back(meta.account_name + ": " + problem->message);
      return;
    }
    if (auto recorded = record_send_failure(config_dir_, meta.id, std::string(kAccountGone), now_); !recorded) {
      report_.problems.push_back(meta.account_name + ": " + recorded.error());
    }
    ++report_.failed;
    return;
  }
  if (account->paused) {
    ++report_.waiting;
    return;
  }
  Result<std::string> raw = base64_decode(entry->raw);
  if (!raw) {
    set_aside(meta, account->name, kDamagedMessage);
    return;
  }
  deliver(meta, *account, *raw);
}

// Outside a command each delivery has a deadline of its own (its SMTP
// conversation and its copy in Sent), so one slow server does not use up the
// time of the entries after it.
void Delivery::deliver(const Queued& meta, const Account& account, const std::string& raw) {
  AppState state = for_command(state_);
  const PassOptions options = sharing_deadline(options_, state.connections);
  Result<std::string> secret = ensure_access_token(config_dir_, account, options.platform);
  if (!secret) {
    failed(meta, account.name, secret.error(), /*may_give_up=*/false);
    return;
  }
  // Recorded the moment the server accepts the letter, before QUIT: no end
  // of this program from then on sends it again.
  std::optional<Result<std::optional<OutboxClaim>>> accepted;
  auto record = [&](SentBy by) {
    accepted = accept_outbox_entry(config_dir_, meta.id, by == SentBy::smtp && needs_sent_copy(account));
  };
  Result<SentBy> sent = send_message(config_dir_, account, *secret, raw, meta.to, options, record);
  if (!sent) {
    failed(meta, account.name, sent.error(), /*may_give_up=*/true);
    return;
  }
  ++report_.sent;
  append_log(config_dir_, "Sent from " + account.email + " to " + join_recipients(meta.to));
  const bool recorded = accepted && *accepted;
  if (recorded) {
    if ((*accepted)->has_value()) file_accepted_copy(state, account, meta.id, raw, options);
    return;
  }
  // The record could not be made: the entry goes as it can, and the report
  // and the log say what was left behind (an entry left would be sent again).
  std::optional<std::string> problem;
  if (accepted) problem = accepted->error();
  if (Status removed = delete_outbox_entry(config_dir_, meta.id); !removed) problem = removed.error();
  (void)remove_accepted_entry(config_dir_, meta.id);
  if (problem) {
    report_.problems.push_back(account.name + ": sent, but " + *problem);
    append_log(config_dir_, "Sent, but " + *problem);
  }
  if (*sent == SentBy::smtp && needs_sent_copy(account)) file_sent_copy(state, account, raw, options);
}

void Delivery::set_aside(const Queued& meta, std::string_view account_name, std::string_view reason) {
  auto moved = set_aside_outbox_entry(config_dir_, meta.id, reason);
  if (moved && !moved->has_value()) return;  // removed meanwhile
  ++report_.failed;
  report_.problems.push_back(std::string(account_name) + ": " + (moved ? std::string(reason) : moved.error()));
}

void Delivery::failed(const Queued& meta, const std::string& account_name, const std::string& failure,
                      bool may_give_up) {
  Result<Queued> after = record_send_failure(config_dir_, meta.id, failure, now_);
  const Queued& now_meta = after ? *after : meta;
  ++report_.failed;
  report_.problems.push_back(account_name + ": " + failure);
  if (may_give_up && now_meta.stalled) append_log(config_dir_, "Giving up on a queued message: " + failure);
}

}  // namespace

SendReport deliver_outbox(AppState& state, const PassOptions& options) {
  // What a killed pass or writer left (claims, lock and temporary files) goes first.
  sweep_outbox_leftovers(state.config_dir);
  // Copies in Sent an ended program left to do, before anything new is sent.
  file_left_sent_copies(state, options);
  Delivery delivery(state, options, options.now());
  for (const Queued& listed : load_outbox(state.config_dir)) delivery.entry(listed);
  SendReport report = delivery.take();
  // An entry named so that it can never be claimed, or that no longer reads
  // as one, would wait for ever unseen.
  for (std::string& problem : set_aside_undeliverable_outbox_entries(state.config_dir)) {
    ++report.failed;
    report.problems.push_back(std::move(problem));
  }
  // An outbox that cannot be read or written holds messages this pass could
  // not even see: that is a failure, not an empty outbox.
  if (std::optional<std::string> problem = outbox_problem(state.config_dir)) {
    ++report.failed;
    report.problems.push_back(std::move(*problem));
  }
  // Entries sealed under a key that is not here wait for it, unsent.
  if (std::optional<std::string> problem = unopened_outbox_problem(state.config_dir)) {
    ++report.failed;
    report.problems.push_back(std::move(*problem));
  }
  return report;
}

}  // namespace tovra
