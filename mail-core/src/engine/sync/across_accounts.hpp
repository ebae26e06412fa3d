#pragma once
// Work over several accounts, side by side: each account's work runs in the
// account's own queue (AccountWork::queue) with a deadline of its own, so one
// slow server never spends another account's time, work waiting behind it
// holds no thread, and the answer does not wait for ever on an account the
// others are done long before.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/state/app_state.hpp"
#include "store/records.hpp"

namespace tovra {

// "no answer from the server {patience} after the other accounts had
// answered": why an account the others stopped waiting for gave nothing.
std::string left_waiting(std::chrono::milliseconds patience);

// One result per account, in the accounts' order. Each `work` runs on a view
// of `state` whose deadline starts now, stamped with its account (a change
// of the account after `state` began makes its cache writes refused). The
// answer comes once every account is done, or once some are and none has
// been done for the accounts' patience (AccountWork): each account still
// working then gives late(account) instead, and its work goes on alone until
// its own deadline (a refresh it finishes still lands in the cache). Until
// one account is done there is no one to keep waiting, so a single slow
// account ends at its deadline as it would alone. `work` is copied: a late
// account's work may outlive the caller. What a work that was waited for
// throws is thrown here.
//
// `at_once`, when given, is asked first on the caller's thread (an answer
// the cache holds): an account it answers is never queued behind its
// server's work.
//
// `key` names the work, the same for equal work (its account_id is filled in
// per account): an account's work under that key already running or queued
// (an earlier call's, late or not) is joined rather than started again, so
// callers that repeat themselves never pile up work on a slow account.
template <class T>
std::vector<T> across_accounts(const AppState& state, const std::vector<Account>& accounts, WorkKey key,
                               std::function<T(AppState&, const Account&)> work,
                               const std::function<T(const Account&)>& late,
                               const std::function<std::optional<T>(AppState&, const Account&)>& at_once = nullptr) {
  struct Outcome {
    std::optional<T> result;
    std::exception_ptr thrown;
  };
  struct Gathering {
    std::mutex mutex;
    std::condition_variable done_one;
    std::vector<std::optional<T>> results;
    std::exception_ptr thrown;  // the first account's work that threw
    std::size_t done = 0;
  };
  auto gathering = std::make_shared<Gathering>();
  gathering->results.resize(accounts.size());
  auto shared_work = std::make_shared<std::function<T(AppState&, const Account&)>>(std::move(work));

  for (std::size_t i = 0; i < accounts.size(); ++i) {
    AppState view = for_account(with_fresh_deadline(state), accounts[i].id);
    if (at_once) {
      std::optional<T> answered = at_once(view, accounts[i]);
      if (answered) {
        std::lock_guard lock(gathering->mutex);
        gathering->results[i] = std::move(answered);
        ++gathering->done;
        continue;
      }
    }
    AccountWork::Done done = [gathering, i](const std::shared_ptr<const void>& ended) {
      const Outcome& outcome = *static_cast<const Outcome*>(ended.get());
      std::lock_guard lock(gathering->mutex);
      gathering->results[i] = outcome.result;
      if (outcome.thrown && !gathering->thrown) gathering->thrown = outcome.thrown;
      ++gathering->done;
      gathering->done_one.notify_all();
    };
    key.account_id = accounts[i].id;
    std::shared_ptr<AccountWork::Sharing> sharing = state.account_work.share(key, std::move(done));
    if (!sharing) continue;  // joined: the work already running or queued tells this call too
    state.account_work.queue(accounts[i].id, [sharing, shared_work, view = std::move(view), account = accounts[i]]() mutable {
      auto outcome = std::make_shared<Outcome>();
      try {
        outcome->result.emplace((*shared_work)(view, account));
      } catch (...) {
        outcome->thrown = std::current_exception();  // for the caller's thread, as if the work had run there
      }
      view.account_work.finish(sharing, outcome);
    });
  }

  std::vector<std::optional<T>> gathered;
  std::exception_ptr thrown;
  {
    std::unique_lock lock(gathering->mutex);
    if (!accounts.empty()) gathering->done_one.wait(lock, [&] { return gathering->done > 0; });
    while (gathering->done < accounts.size()) {
      const std::size_t seen = gathering->done;
      const auto patience = state.account_work.patience();
      if (!gathering->done_one.wait_for(lock, patience, [&] { return gathering->done != seen; })) break;
    }
    gathered = std::move(gathering->results);
    thrown = gathering->thrown;
    // A late account's work, when it ends, writes into a place of its own.
    gathering->results.assign(accounts.size(), std::nullopt);
  }
  if (thrown) std::rethrow_exception(thrown);
  std::vector<T> results;
  results.reserve(accounts.size());
  for (std::size_t i = 0; i < accounts.size(); ++i) {
    results.push_back(gathered[i] ? std::move(*gathered[i]) : late(accounts[i]));
  }
  return results;
}

}  // namespace tovra
