#include "engine/passes/receive_pass.hpp"

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "engine/cache/envelopes.hpp"
#include "engine/imap/folders.hpp"
#include "engine/passes/account_problems.hpp"
#include "engine/passes/activity.hpp"
#include "engine/passes/auto_reply.hpp"
#include "engine/sync/sync_folder.hpp"
#include "engine/sync/unified_inbox.hpp"
#include "oauth/access_token.hpp"
#include "store/account_store.hpp"

namespace tovra {
namespace {

constexpr const char* kReceiveKind = "receive";
constexpr std::uint32_t kKnownUids = 500;

// What the pass tells the windows of the accounts it asked.
struct ReceivedAccounts {
  std::map<std::string, std::string> problems;
  std::vector<std::string> reached;
};

std::mutex& receive_pass_mutex() {
  static std::mutex mutex;
  return mutex;
}

Result<std::string> inbox_of(AppState& state, const Account& account, const PassOptions& options) {
  return imap::lookup_inbox(state, account,
                            [&] { return ensure_access_token(state.config_dir, account, options.platform); });
}

// UIDs cached for the folder; none when the cache cannot be read.
std::set<std::uint32_t> known_uids(AppState& state, const Account& account, const std::string& folder) {
  std::set<std::uint32_t> known;
  auto held = state.cache.read();
  if (!held) return known;
  auto cached = cached_envelopes(**held, account.id, folder, known_uid_limit(account.sync.window));
  if (!cached) return known;
  for (const Envelope& envelope : *cached) known.insert(envelope.uid);
  return known;
}

// Outside a command each account has a deadline of its own, so one slow
// server does not use up the others' time. What the pass learns of the
// account's server is its entry at once (note_account_problem logs a failure
// that is news for the account); accounts the pass does not ask keep theirs.
void receive_account(AppState& shared, const Account& account, const PassOptions& options, ReceiveReport& report,
                     ReceivedAccounts& told) {
  AppState state = for_account(for_command(shared), account.id);
  Result<std::string> folder = inbox_of(state, account, options);
  const std::set<std::uint32_t> known = folder ? known_uids(state, account, *folder) : std::set<std::uint32_t>{};
  Result<std::vector<Envelope>> synced = folder ? sync_folder(state, account, *folder, account.sync.window)
                                                : Result<std::vector<Envelope>>(std::move(folder).take_error());
  if (!synced) {
    // Saved or removed meanwhile: the failure is of settings that are gone,
    // and the next pass asks the account as it is now.
    if (state.cache.stale() || synced.kind() == FailureKind::stopped) return;
    report.problems.push_back(problem_line(AccountProblem{account.id, account.name, synced.error()}));
    note_account_problem(state, account, synced.failure());
    told.problems[account.id] = synced.error();
    return;
  }
  note_account_reached(state, account.id);
  told.reached.push_back(account.id);
  std::vector<Envelope> kept;
  for (const Envelope& envelope : *synced) {
    if (known.count(envelope.uid) == 0) kept.push_back(envelope);
  }
  report.fetched += kept.size();
  report.new_messages += std::count_if(kept.begin(), kept.end(), [](const Envelope& e) { return !e.seen; });
  report.queued_replies += queue_auto_replies(state, account, kept, options);
}

}  // namespace

std::uint32_t known_uid_limit(std::uint32_t window) { return std::max(kKnownUids, window); }

ReceiveReport run_receive_pass(AppState& shared, EventSink& app, const PassOptions& options) {
  std::lock_guard<std::mutex> one_at_a_time(receive_pass_mutex());
  // Marked before the accounts are read: an account saved during the pass is
  // not reached with the settings read here.
  AppState state = marked(shared);
  emit_activity(app, {kReceiveKind, true, std::nullopt, outbox_count(state.config_dir)});
  ReceiveReport report;
  ReceivedAccounts told;
  for (const Account& account : load_accounts(state.config_dir)) {
    if (account.paused) continue;
    receive_account(state, account, options, report, told);
  }
  emit_activity(app, {kReceiveKind, false, receive_summary(report), outbox_count(state.config_dir),
                      std::move(told.problems), std::move(told.reached)});
  if (report.new_messages > 0) (void)app.emit(kMailArrivedEvent, json::Value(report.new_messages));
  return report;
}

ReceiveReport receive_all(AppState& state, EventSink& app, const PassOptions& options) {
  return run_receive_pass(state, app, options);
}

}  // namespace tovra
