#pragma once
// Several accounts' messages in one list: the unified inbox, the order in
// which merged rows are shown, and what is said of the accounts that could
// not be read.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "engine/state/app_state.hpp"
#include "message/envelope.hpp"
#include "store/records.hpp"

namespace tovra {

// What a command over several accounts reads.
enum class AcrossAccounts { unified_inbox, listing, search };

// The accounts such a command covers, in their order: the unified inbox those
// in it and not paused; a listing of another folder every account not
// paused; a search every account not paused that has folders on its server
// (a POP3 account has nothing to search there, and has not failed: it is
// left out without a word).
std::vector<Account> covered_accounts(std::vector<Account> accounts, AcrossAccounts command);

// Newest first by date, rows of equal date in the order they were gathered;
// at most limit rows.
void newest_first(std::vector<Envelope>& rows, std::uint32_t limit);

// What one account gave a listing or search over several accounts: its rows
// (perhaps only those the cache kept), why it could not be read, if so, and
// whether its server answered a refresh (an answer from the cache alone says
// nothing of the server).
struct AccountRows {
  std::vector<Envelope> rows;
  std::optional<Error> problem;
  bool reached = false;
};

// The parts of accounts saved or removed while the work over them ran are no
// problem of theirs: the change stopped them and replaced what they did. Such
// a part keeps the rows it has, without a problem, not counted as reached.
void forget_replaced_parts(const AppState& state, const std::vector<Account>& accounts,
                           std::vector<AccountRows>& gathered);

// An account that could not be read, named as the user knows it.
struct AccountProblem {
  std::string account_id;
  std::string account;  // the account's name
  std::string error;
  FailureKind kind = FailureKind::other;
};

// "{account}: {error}": how a problem is said wherever accounts are named
// beside each other.
std::string problem_line(const AccountProblem& problem);

struct MergedRows {
  std::vector<Envelope> rows;
  std::vector<AccountProblem> problems;  // in the accounts' order
  std::vector<std::string> reached;      // ids of the accounts whose server answered a refresh
};

// The accounts' rows merged by newest_first, with their problems and the
// accounts whose server answered a refresh. When every
// account had a problem and no row came, that is the failure: their
// problem_line joined by "; ", a refused sign-in if one was, else a folder
// not found if one was. No account at all is an empty list.
Result<MergedRows> merge_accounts(const std::vector<Account>& accounts, std::vector<AccountRows> gathered,
                                  std::uint32_t limit);

// The account's Inbox as the folders kept offline name it, else "INBOX" (the
// name IMAP gives it), without the server.
std::string kept_inbox(AppState& state, const Account& account);

// A folder's page for a listing over several accounts (load_folder_messages),
// reached when it was a refresh; when that fails, the page the cache keeps,
// with the failure as the problem; but no rows when it was the cache that
// could not keep what the server gave (is_not_stored).
AccountRows page_or_kept(AppState& state, const Account& account, const std::string& folder, std::uint32_t limit,
                         bool refresh);

// The Inbox page of every account that is in the unified inbox and not
// paused, the accounts side by side (across_accounts), merged by
// merge_accounts. An account without an Inbox role is read from "INBOX". One
// whose folders cannot be listed, or that the others stopped waiting for,
// gives the page the cache keeps of its Inbox (as last listed, else "INBOX")
// and its problem, refresh or not: the problem says the rows are not new. An
// accounts.json that cannot be read is its own sentence. Without refresh an
// account whose Inbox (as last listed, else "INBOX") has rows in the cache
// is answered from them, without its server.
Result<MergedRows> unified_inbox(AppState& state, std::uint32_t limit, bool refresh);

// The accounts the unified inbox covers and what each gave, before the
// merge: for a caller that keeps what was learnt of each account's server
// also when none could be read.
struct GatheredRows {
  std::vector<Account> accounts;
  std::vector<AccountRows> gathered;  // in the accounts' order
};
Result<GatheredRows> gather_unified_inbox(AppState& state, std::uint32_t limit, bool refresh);

}  // namespace tovra
