#include "engine/passes/account_problems.hpp"

#include "store/log.hpp"

namespace tovra {

std::string receive_problem_line(const Account& account, const std::string& sentence) {
  return "Could not receive mail for " + account.name + ": " + sentence;
}

void note_account_problem(AppState& state, const Account& account, const Error& problem) {
  // Work a save or removal of the account stopped did not fail: the account
  // it was for is no more, and the next work asks the account as it is now.
  if (state.cache.stale() || problem.kind == FailureKind::stopped) return;
  const std::string& sentence = problem.message;
  {
    auto held = state.account_problems.lock();
    if (!held) return;
    auto [entry, added] = (*held)->try_emplace(account.id, sentence);
    if (!added && entry->second == sentence) return;
    entry->second = sentence;
  }
  append_log(state.config_dir, receive_problem_line(account, sentence));
}

void note_account_reached(AppState& state, const std::string& account_id) {
  if (auto held = state.account_problems.lock()) (*held)->erase(account_id);
}

}  // namespace tovra
