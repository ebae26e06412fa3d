/*
 * Reads the Inbox of several accounts and merges what they gave into one list, newest first.
 * gather_unified_inbox loads the accounts, drops those not covered and hands across_accounts three
 * callbacks: one that looks up the Inbox and reads its page, one for an account left waiting, and
 * one that may answer from the cache alone. Results are paired with accounts by index, so both
 * lists must keep the same order until merge_accounts joins them. A failure travels as the
 * account's problem beside the rows the cache could give, so one failing account does not hide the
 * others.
 */
#include "engine/sync/unified_inbox.hpp"

#include <algorithm>
#include <functional>

#include "engine/imap/folders.hpp"
#include "engine/state/cache_write.hpp"
#include "engine/sync/across_accounts.hpp"
#include "engine/sync/folder_list.hpp"
#include "engine/sync/load_folder_messages.hpp"
#include "engine/sync/server_task.hpp"
#include "store/account_store.hpp"

namespace tovra {
namespace {

// The cached page, and the problem that made it the answer.
AccountRows kept_page(AppState& state, const Account& account, const std::string& folder, std::uint32_t limit,
                      Error problem) {
  // A cache that cannot be read gives no rows and its own error is dropped: the problem passed in
  // is the one reported.
  auto cached = cached_folder_messages(state, account, folder, limit);
  return AccountRows{cached ? std::move(*cached) : std::vector<Envelope>{}, std::move(problem)};
}

// The kind of a failure of every account: a refused sign-in is what a person
// has to mend first, then a folder the accounts lack.
FailureKind gathered_kind(const std::vector<AccountProblem>& problems) {
  // The kinds form the outer loop, so their order decides and not that of the accounts: problems
  // of kind other, not_found, refused give refused.
  for (FailureKind kind : {FailureKind::refused, FailureKind::not_found}) {
    for (const AccountProblem& problem : problems) {
      if (problem.kind == kind) return kind;
    }
  }
  return FailureKind::other;
}

}  // namespace

std::string kept_inbox(AppState& state, const Account& account) {
  // Two things lead to the fallback: the lookup failed, or it succeeded without finding an Inbox.
  auto kept = kept_folder_by_role(state, account, imap::FolderRole::inbox);
  return kept && *kept ? std::move(**kept) : std::string("INBOX");
}

void forget_replaced_parts(const AppState& state, const std::vector<Account>& accounts,
                           std::vector<AccountRows>& gathered) {
  for (std::size_t i = 0; i < accounts.size() && i < gathered.size(); ++i) {
    if (!state.account_work.changed_since(accounts[i].id, state.connections.begun)) continue;
    // With its problem gone, such a part also keeps merge_accounts from reporting that every
    // account failed, since the problems are then fewer than the parts.
    gathered[i].problem.reset();
    gathered[i].reached = false;
  }
}

std::string problem_line(const AccountProblem& problem) { return problem.account + ": " + problem.error; }

std::vector<Account> covered_accounts(std::vector<Account> accounts, AcrossAccounts command) {
  std::erase_if(accounts, [command](const Account& account) {
    if (account.paused) return true;
    if (command == AcrossAccounts::unified_inbox) return !account.in_unified;
    if (command == AcrossAccounts::search) return account.incoming.kind == IncomingKind::pop3;
    return false;
  });
  return accounts;
}

void newest_first(std::vector<Envelope>& rows, std::uint32_t limit) {
  // The sort has to be stable to keep rows of equal date in the accounts' order. Dates 5, 9, 5
  // with a limit of 2 leave the 9 and the first 5.
  std::stable_sort(rows.begin(), rows.end(), [](const Envelope& a, const Envelope& b) { return a.date > b.date; });
  if (rows.size() > limit) rows.resize(limit);
}

Result<MergedRows> merge_accounts(const std::vector<Account>& accounts, std::vector<AccountRows> gathered,
                                  std::uint32_t limit) {
  MergedRows merged;
  std::string sentence;
  for (std::size_t i = 0; i < gathered.size() && i < accounts.size(); ++i) {
    AccountRows& one = gathered[i];
    // Rows are taken before the problem is looked at, because an account with a problem may still
    // bring its cached page.
    merged.rows.insert(merged.rows.end(), std::make_move_iterator(one.rows.begin()),
                       std::make_move_iterator(one.rows.end()));
    if (one.reached) merged.reached.push_back(accounts[i].id);
    if (!one.problem) continue;
    merged.problems.push_back(
        AccountProblem{accounts[i].id, accounts[i].name, std::move(one.problem->message), one.problem->kind});
    // The line is built from the stored problem, as the message has just been moved out of the
    // gathered one.
    sentence += (sentence.empty() ? "" : "; ") + problem_line(merged.problems.back());
  }
  // Two problems among three accounts still make a successful result, with the problems listed in
  // it. The test for an empty list lets no accounts at all pass as success.
  const bool none_read = !merged.problems.empty() && merged.problems.size() == gathered.size();
  if (none_read && merged.rows.empty()) return fail(gathered_kind(merged.problems), sentence);
  newest_first(merged.rows, limit);
  return merged;
}

AccountRows page_or_kept(AppState& state, const Account& account, const std::string& folder, std::uint32_t limit,
                         bool refresh) {
  auto page = load_folder_messages(state, account, folder, limit, refresh);
  // The page may have come from the cache when no refresh was asked for, so refresh itself is the
  // value of reached.
  if (page) return AccountRows{std::move(*page), std::nullopt, refresh};
  if (is_not_stored(page.error())) return AccountRows{{}, std::move(page).take_error(), false};
  return kept_page(state, account, folder, limit, std::move(page).take_error());
}

Result<MergedRows> unified_inbox(AppState& state, std::uint32_t limit, bool refresh) {
  Result<GatheredRows> gathered = gather_unified_inbox(state, limit, refresh);
  if (!gathered) return std::move(gathered).take_error();
  return merge_accounts(gathered->accounts, std::move(gathered->gathered), limit);
}

Result<GatheredRows> gather_unified_inbox(AppState& state, std::uint32_t limit, bool refresh) {
  auto loaded = load_accounts_or_problem(state.config_dir);
  if (!loaded) return std::move(loaded).take_error();
  std::vector<Account> accounts = covered_accounts(std::move(loaded).value(), AcrossAccounts::unified_inbox);
  // Read once, so that the problem of each account left waiting is built from the same value.
  const std::chrono::milliseconds patience = state.account_work.patience();
  // The limit and the refresh flag belong in the key because the rows an account gives depend on
  // both.
  const WorkKey key{.read = SharedRead::inbox_messages, .limit = limit, .refresh = refresh};
  std::vector<AccountRows> gathered = across_accounts<AccountRows>(
      state, accounts, key,
      [limit, refresh](AppState& view, const Account& account) {
        // A failed lookup is the account's problem: reading "INBOX" from the
        // server in its place would start the work again on a server that
        // has just let it down.
        Result<std::string> inbox = imap::lookup_inbox(view, account, secret_source(view, account));
        if (!inbox) return kept_page(view, account, kept_inbox(view, account), limit, std::move(inbox).take_error());
        return page_or_kept(view, account, *inbox, limit, refresh);
      },
      [&state, limit, patience](const Account& account) {
        return kept_page(state, account, kept_inbox(state, account), limit, fail(left_waiting(patience)));
      },
      [limit, refresh](AppState& view, const Account& account) -> std::optional<AccountRows> {
        // From the cache, the Inbox is the one the folders kept offline
        // name (else INBOX, the name IMAP gives it): an answer the cache
        // holds never waits on the server, nor on the account's queue.
        if (refresh) return std::nullopt;
        auto cached = cached_folder_messages(view, account, kept_inbox(view, account), limit);
        // An empty page is not taken as an answer: it cannot tell an empty Inbox from one never
        // fetched, so the account goes on to the full read.
        if (!cached || cached->empty()) return std::nullopt;
        return AccountRows{std::move(*cached), std::nullopt};
      });
  // This has to happen before the merge, which copies problems and reached marks into its result,
  // and while accounts still holds its elements, which the next line moves away.
  forget_replaced_parts(state, accounts, gathered);
  return GatheredRows{std::move(accounts), std::move(gathered)};
}

}  // namespace tovra
