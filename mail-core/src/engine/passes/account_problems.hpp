#pragma once
// What the program knows of each account's server between receive passes:
// the sentence of the last failure to reach it, in
// AppState::account_problems. Whatever reaches an account's server or fails
// to (a receive pass, the desktop's listing of its folders, a refresh of its
// rows or of the unified inbox) changes that account's entry alone, so a
// server found away at start-up is marked at once, not at the first pass
// minutes later, and the entry goes only when the account is reached or
// removed.

#include <string>

#include "engine/state/app_state.hpp"
#include "store/records.hpp"

namespace tovra {

// The log's line for a failure to receive an account's mail.
std::string receive_problem_line(const Account& account, const std::string& sentence);

// The account could not be reached: its entry becomes the problem's sentence, and the
// log has it when that is news for the account. Work stopped by a save or
// removal of the account is no failure and changes nothing.
void note_account_problem(AppState& state, const Account& account, const Error& problem);

// The account was reached, or removed: its entry goes.
void note_account_reached(AppState& state, const std::string& account_id);

}  // namespace tovra
